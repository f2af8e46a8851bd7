#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ridgemark::testing {

// Embedded Firebird in tests keeps its lock files in a folder of the build's own (set in
// FIREBIRD_LOCK before the client library first attaches), never in the system's.
void usePrivateFirebirdLock();
// For a program that people run (ridgemark-testdb): from then on usePrivateFirebirdLock
// leaves FIREBIRD_LOCK as the environment has it, so that Firebird's own folder applies
// when it is unset, as it does for ridgemark.
void leaveFirebirdLockToTheEnvironment();

// The loopback Firebird server that scripts/firebird-test-server.sh started for the tests;
// CTest names its state folder in RIDGEMARK_TEST_SERVER.
struct TestServer {
    int port = 0;
    std::string user;
    std::string password;
    std::filesystem::path home;  // databases of the server belong in home/data
    std::filesystem::path stateFolder;

    // The server of this test run, or nothing when none was started (the variable is unset).
    // Throws when the variable names a folder without a running server's files.
    static std::optional<TestServer> fromEnvironment();
    // The same for a test that cannot run without it: throws when there is none.
    static TestServer required();
    // A name for a database file of one test's own on the server: "<stem>-<random>.FDB".
    static std::string uniqueDatabaseName(const std::string& stem);

    std::filesystem::path dataFolder() const { return home / "data"; }
    // The server's process, as its state folder records it (to pause it, as a server that
    // stops answering).
    int pid() const;
    // The connection location of a database file on this server: "127.0.0.1/port:file".
    std::string location(const std::filesystem::path& file) const;
};

}  // namespace ridgemark::testing

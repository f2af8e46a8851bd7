/*
 * Finds a running Firebird server through one-line files in the folder an environment variable
 * names, and points embedded Firebird's locks at a build folder. Server details are read afresh on
 * every lookup; the only state kept here is the flag that turns the lock redirection off. Set that
 * flag before usePrivateFirebirdLock runs, because a variable already set is not undone.
 */
#include "TestServer.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace ridgemark::testing {

namespace fs = std::filesystem;

namespace {

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    // An empty file throws too, but a lone newline yields an empty string.
    if (!in || !std::getline(in, line))
        throw std::runtime_error("the Firebird test server left no " + file.string());
    return line;
}

bool lockFromTheEnvironment = false;

}  // namespace

void leaveFirebirdLockToTheEnvironment() { lockFromTheEnvironment = true; }

void usePrivateFirebirdLock()
{
    // Any existing value wins, even an empty one, so repeated calls change nothing.
    if (lockFromTheEnvironment || std::getenv("FIREBIRD_LOCK"))
        return;
    const fs::path folder = fs::path(RIDGEMARK_TEST_DATABASE_DIR) / "firebird-lock";
    fs::create_directories(folder);
    ::setenv("FIREBIRD_LOCK", folder.c_str(), 1);
}

std::optional<TestServer> TestServer::fromEnvironment()
{
    const char* state = std::getenv("RIDGEMARK_TEST_SERVER");
    // An empty value counts as unset.
    if (!state || !*state)
        return std::nullopt;
    TestServer server;
    server.stateFolder = state;
    server.port = std::stoi(firstLine(server.stateFolder / "port"));
    server.user = firstLine(server.stateFolder / "user");
    server.password = firstLine(server.stateFolder / "password");
    server.home = firstLine(server.stateFolder / "home");
    return server;
}

TestServer TestServer::required()
{
    const auto server = fromEnvironment();
    if (!server)
        throw std::runtime_error("RIDGEMARK_TEST_SERVER is not set: run these tests through CTest");
    return *server;
}

std::string TestServer::uniqueDatabaseName(const std::string& stem)
{
    std::random_device random;
    return stem + "-" + std::to_string(random()) + ".FDB";
}

int TestServer::pid() const { return std::stoi(firstLine(stateFolder / "pid")); }

std::string TestServer::location(const fs::path& file) const
{
    return "127.0.0.1/" + std::to_string(port) + ":" + file.string();
}

}  // namespace ridgemark::testing

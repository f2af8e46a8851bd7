#pragma once

// The soak: several desks call the real program at once against one register while faults
// land at random moments, and every run is judged against a model of who holds which finger.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ridgemark::soak {

struct SoakOptions {
    double minutes = 2;                      // the whole soak, shared out among the accesses
    std::uint64_t seed = 1;
    std::filesystem::path program;           // the ridgemark binary the desks call
    std::filesystem::path tools;             // the folder of ridgemark-testdb and ridgemark-reader-tool
    std::filesystem::path serverScript;      // scripts/firebird-test-server.sh
    std::filesystem::path work;              // made afresh; everything of the soak lies under it
    int port = 0;                            // the loopback server's first port; 0: one free now
    std::vector<std::string> accesses = {"server", "embedded"};
    int desks = 6;
    int clients = 3000;
    int readerFingers = 1200;
    int sharedFingers = 150;
    double faultShare = 0.3;                 // the share of runs that get a fault of their own
    std::chrono::seconds runBound{120};      // a run still going after this long hangs
    bool keep = false;                       // keep every run's files, not only a violation's
    bool embeddedSignals = false;            // kill and terminate embedded desks too (see planFault)
    bool failingPlatform = false;            // every run of the last desk asks for a Qt platform that cannot start
    bool putBack = true;                     // through the server, put the register's file back from a copy
};

struct SoakResult {
    int violations = 0;
    bool failed = false;  // the soak itself could not go on (a server that would not start ...)
};

// Holds SIGINT, SIGTERM and SIGHUP blocked in this thread and in every thread started later
// (the Firebird client's among them), so that they stop the soak with its report and its
// server stopped. Call it first thing in main.
void holdStopSignals();

// The file that marks a work folder as the soak's own. The work folder is made afresh, but a
// folder that holds anything else is never emptied: a mistaken --work (a home folder, a
// build's own folder) is refused, not wiped.
inline constexpr char kWorkMarker[] = ".ridgemark-soak-work";

// Whether the soak may empty and reuse this folder: it is absent, empty, or the soak's own.
bool workFolderIsFree(const std::filesystem::path& work);

// Runs the soak and prints its report; the last line is "violations: N". An access that
// could not run counts as a violation; a soak that could not set up at all throws.
SoakResult runSoak(const SoakOptions& options);

}  // namespace ridgemark::soak

#pragma once

// What the database benchmarks share: where their databases are kept, and the process's
// resident memory as Linux reports it.

#include "TestDatabase.h"
#include "TestServer.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ridgemark::bench {

enum class Access { Embedded, Server };

struct Location {
    std::string location;
    testing::DatabaseAccount account;
};

// Where a benchmark keeps its database of that file name: under <build>/bench-data for
// embedded access, or in the data folder of the test server that RIDGEMARK_TEST_SERVER
// names (nothing when none is named). The benchmark makes it there once and keeps it.
inline std::optional<Location> benchDatabase(Access access, const std::string& fileName)
{
    Location where;
    if (access == Access::Embedded) {
        const std::filesystem::path folder = RIDGEMARK_BENCH_DATA_DIR;
        std::filesystem::create_directories(folder);
        where.location = (folder / fileName).string();
    } else {
        const auto server = testing::TestServer::fromEnvironment();
        if (!server)
            return std::nullopt;
        where.location = server->location(server->dataFolder() / fileName);
        where.account = {server->user, server->password};
    }
    return where;
}

// Kilobytes of a line of /proc/self/status ("VmHWM", "VmRSS").
inline long statusKilobytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stol(line.substr(key.size() + 1));
    return 0;
}

// Starts a new peak-memory measurement: the peak becomes the current resident size.
inline void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace ridgemark::bench

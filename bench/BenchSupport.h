#pragma once

// What the database benchmarks share: where their databases are kept, and the process's
// resident memory as Linux reports it.

#include "TestDatabase.h"
#include "TestServer.h"
#include "database/Connection.h"
#include "database/Status.h"
#include "database/Transaction.h"

#include <chrono>
#include <cstdint>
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

// Runs a statement whose result is one whole number (an aggregate) in a transaction of its own
// on the open connection, straight through the client: the engine's own work for it, with one
// row sent out. Returns the seconds it took and the number.
inline std::pair<double, std::int64_t> engineRun(database::Connection& connection, const std::string& statement)
{
    database::Transaction transaction("EngineTransaction", connection);
    transaction.start();
    ISC_INT64 value = 0;
    short isNull = 0;
    XSQLDA output{};
    output.version = SQLDA_VERSION1;
    output.sqln = output.sqld = 1;
    output.sqlvar[0].sqltype = SQL_INT64 + 1;
    output.sqlvar[0].sqllen = sizeof value;
    output.sqlvar[0].sqldata = reinterpret_cast<char*>(&value);
    output.sqlvar[0].sqlind = &isNull;
    database::Status status;
    const auto started = std::chrono::steady_clock::now();
    if (connection.client().dsql_exec_immed2(status.get(), connection.attachment(), transaction.handle(), 0,
                                             statement.c_str(), connection.dialect(), nullptr, &output)
        != 0)
        throw status.error(connection.client());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    transaction.commit();
    return {seconds, isNull ? 0 : static_cast<std::int64_t>(value)};
}

}  // namespace ridgemark::bench

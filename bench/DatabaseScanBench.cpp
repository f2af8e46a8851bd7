// The scan of the batch jobs over stored templates of about 700 characters: every row's
// client code and template text read, embedded and through the loopback Firebird server,
// with DIGITAL as a text BLOB and as a VARCHAR, in the connection's character set and as
// the bytes stored (as the batch jobs read them). Reports rows per second and how much the
// process's peak memory grew during one scan (it must not grow with the number of rows).
//
// The databases are made once and kept under <build>/bench-data (embedded) or in the test
// server's data folder; making them is not timed. The server benchmarks run when
// RIDGEMARK_TEST_SERVER names the state folder of scripts/firebird-test-server.sh.

#include "database/Connection.h"
#include "database/Query.h"
#include "database/ScanStatement.h"

#include "BenchSupport.h"
#include "TestDatabase.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using namespace ridgemark;
using namespace ridgemark::testing;
using namespace ridgemark::bench;

namespace {

namespace fs = std::filesystem;

std::optional<Location> databaseFor(Access access, DigitalColumn digital, int rows)
{
    const std::string name = std::string("scan-") + (digital == DigitalColumn::TextBlob ? "blob" : "varchar") + "-"
                             + std::to_string(rows) + ".fdb";
    auto where = benchDatabase(access, name);
    if (!where)
        return std::nullopt;
    if (!testDatabaseExists(where->location, where->account)) {
        TestDatabase database(where->location, digital, where->account);
        database.fill(rows);
        database.keepOnDestruction();
    }
    return where;
}

void scan(benchmark::State& state, Access access, DigitalColumn digital, std::size_t inlineLimit,
          bool asStoredBytes = false)
{
    const int rows = static_cast<int>(state.range(0));
    const auto where = databaseFor(access, digital, rows);
    if (!where) {
        state.SkipWithError("no test server: start scripts/firebird-test-server.sh and set RIDGEMARK_TEST_SERVER");
        return;
    }
    platform::Settings settings;
    settings.databaseLocation = where->location;
    settings.userName = where->account.user;
    settings.password = where->account.password;
    database::DriverLink driverLink;
    database::Connection Database1("Database1", driverLink, database::ConnectionParams::fromSettings(settings),
                                   "windows-1252");
    database::Query QueCon("QueCon", Database1);
    QueCon.setInlineTextLimit(inlineLimit);
    QueCon.setTextAsStoredBytes(asStoredBytes);
    Database1.open();
    QueCon.setSql(database::scanStatement(false));

    std::size_t characters = 0;
    bool inlineText = false;
    auto scanOnce = [&] {
        QueCon.open();
        inlineText = QueCon.textBlobsInline();
        std::int64_t read = 0;
        database::Field& code = QueCon.fieldByName("biometrica_matricula");
        database::Field& text = QueCon.fieldByName("digital");
        while (!QueCon.eof()) {
            benchmark::DoNotOptimize(code.asAnsiText());
            characters += text.asAnsiText().size();
            ++read;
            QueCon.next();
        }
        QueCon.close();
        if (read != QueCon.recordCount() || read != rows)
            state.SkipWithError("the scan did not read every row");
    };
    // The first scan fills the client's buffers and, embedded, the engine's page cache, whose
    // size is fixed; what a later scan adds to the peak is what the scan itself holds.
    scanOnce();
    characters = 0;

    long peakGrowth = 0;
    for (auto _ : state) {
        const long before = statusKilobytes("VmRSS");
        resetPeakMemory();
        scanOnce();
        peakGrowth = std::max(peakGrowth, statusKilobytes("VmHWM") - before);
    }
    Database1.close();
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["peak_growth_kB"] = static_cast<double>(peakGrowth);
    state.counters["chars_per_row"] =
        static_cast<double>(characters) / static_cast<double>(std::max<std::int64_t>(1, state.iterations() * rows));
    state.counters["inline"] = inlineText ? 1 : 0;
}

constexpr std::size_t kDefaultInline = database::Query::kDefaultInlineTextLimit;

}  // namespace

BENCHMARK_CAPTURE(scan, embedded_blob, Access::Embedded, DigitalColumn::TextBlob, kDefaultInline)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scan, embedded_varchar, Access::Embedded, DigitalColumn::Varchar, kDefaultInline)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scan, server_blob, Access::Server, DigitalColumn::TextBlob, kDefaultInline)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scan, server_varchar, Access::Server, DigitalColumn::Varchar, kDefaultInline)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// The texts as the bytes stored, as the batch jobs read them.
BENCHMARK_CAPTURE(scan, embedded_blob_stored_bytes, Access::Embedded, DigitalColumn::TextBlob, kDefaultInline, true)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scan, server_blob_stored_bytes, Access::Server, DigitalColumn::TextBlob, kDefaultInline, true)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Every BLOB read on its own, as without the inline text: what the inline text saves.
BENCHMARK_CAPTURE(scan, server_blob_one_by_one, Access::Server, DigitalColumn::TextBlob, 0)
    ->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(scan, embedded_blob_one_by_one, Access::Embedded, DigitalColumn::TextBlob, 0)
    ->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

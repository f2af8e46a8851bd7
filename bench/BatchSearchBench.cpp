// The batch search that finds nobody: PROCURA over a register of stored fingerprints made
// by the simulated reader (one per client), embedded and through the loopback Firebird
// server, against two lower bounds measured in the same run:
//   scan     the scan statement alone, every row's client code and template text read
//            through the database layer (its row count included);
//   compare  MatchTemplates of the captured finger with every stored template, all of them
//            already in memory.
// For the analysis, interleaved_ms is the scan with each row compared as it arrives, as the
// job does, but without the progress window.
// The job is measured in-process: a main window made as the program makes it (hidden, with
// the simulated reader and its settings), then processa_parametros with the words
// PROCURA _ resultado.txt, exactly what a batch run does after the window's creation (the
// capture, opening the database, the scan with its progress window, closing). Its time is
// the benchmark's; the counters give rows per second, the bounds, the ratio of the job to
// their sum (goal: at most 1.25), and the peak memory: how far the process's resident size
// rose above its level before the job (peak_growth_MB; it must not grow with the rows).
//
// The registers are made once (under <build>/bench-data, and in the test server's data
// folder) and kept; making them is not timed. The server benchmarks run when
// RIDGEMARK_TEST_SERVER names the state folder of scripts/firebird-test-server.sh.

#include "database/Connection.h"
#include "database/Query.h"
#include "database/ScanStatement.h"
#include "platform/RecordingMessages.h"
#include "shell/Main.h"

#include "BenchSupport.h"
#include "ReaderTemplates.h"
#include "SampleData.h"
#include "TestDatabase.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>

using namespace ridgemark;
using namespace ridgemark::testing;
using namespace ridgemark::bench;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The finger at the reader: stored under no client. The reader's script has this many takes
// of it, enough for the capture of the comparisons, the warm-up and every iteration.
constexpr char kUnknownFinger[] = "ninguem";
constexpr int kProbeTakes = 16;
constexpr int kIterations = 5;
static_assert(kIterations + 2 <= kProbeTakes, "a take for the comparisons' capture, the warm-up and each iteration");


double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Where the register of rows clients is kept; nothing when there is no test server.
std::optional<Location> registerLocation(Access access, int rows)
{
    return benchDatabase(access, "batch-search-" + std::to_string(rows) + ".FDB");
}

// Makes the register unless it is there: rows clients, each with one stored fingerprint of
// a finger of its own. The simulated matcher's false matches (about 2 in a million
// comparisons) would now and then let the unknown finger match one of 100,000; a stored
// fingerprint that matches one of the unknown finger's takes is replaced by another finger's.
void makeRegister(const Location& where, int rows, const std::function<bool(const std::string&)>& matchesTheProbe)
{
    if (testDatabaseExists(where.location, where.account))
        return;
    TestDatabase database(where.location, DigitalColumn::TextBlob, where.account);
    std::vector<SampleClient> clients;
    std::vector<StoredTemplate> stored;
    const auto fingerprints = storedFingerprints("registro", 1, rows);
    for (int code = 1; code <= rows; ++code) {
        std::string fingerprint = fingerprints[static_cast<std::size_t>(code - 1)];
        for (int other = 1; matchesTheProbe(fingerprint); ++other)
            fingerprint = storedFingerprint("registro" + std::to_string(code) + "-" + std::to_string(other));
        clients.push_back({code, portugueseName(code)});
        stored.push_back({code, fingerprint, {}});
    }
    database.addClients(clients);
    database.addTemplates(stored);
    database.keepOnDestruction();
}

std::string whatTheJobSaid(const platform::RecordingMessages& messages)
{
    std::string told = "the job did not end with \"Digital não encontrada.\" but with";
    for (const auto& event : messages.events())
        if (event.kind != platform::RecordingMessages::Kind::ProcessMessages)
            told += " \"" + event.text + "\"";
    std::ifstream result("resultado.txt", std::ios::binary);
    std::string client;
    if (result && std::getline(result, client))
        told += " a result file naming client " + client;
    return told;
}

platform::Settings settingsOf(const Location& where, const fs::path& workFolder)
{
    platform::Settings settings;
    settings.databaseLocation = where.location;
    settings.userName = where.account.user;
    settings.password = where.account.password;
    settings.systemFolder = workFolder / "windows";
    return settings;
}

// The scan statement, every row's client code and template text read; each template goes
// to compare, when given, as the job hands it on. Returns the number of rows read.
std::int64_t scan(const platform::Settings& settings, const std::function<void(const std::string&)>& compare = {})
{
    database::DriverLink driverLink;
    database::Connection connection("Database1", driverLink, database::ConnectionParams::fromSettings(settings),
                                    settings.codePage);
    database::Query query("QueCon", connection);
    connection.open();
    query.setSql(database::scanStatement(false));
    query.open();
    database::Field& code = query.fieldByName("biometrica_matricula");
    database::Field& text = query.fieldByName("digital");
    std::int64_t rows = 0;
    std::string stored;
    for (; !query.eof(); query.next(), ++rows) {
        benchmark::DoNotOptimize(code.asAnsiText().data());
        if (compare) {
            stored.assign(text.asAnsiText());
            compare(stored);
        } else {
            benchmark::DoNotOptimize(text.asAnsiText().data());
        }
    }
    query.close();
    connection.close();
    return rows;
}

std::vector<std::string> storedTexts(const platform::Settings& settings)
{
    std::vector<std::string> texts;
    scan(settings, [&](const std::string& stored) { texts.push_back(stored); });
    return texts;
}

// Peak growth of the job at 10,000 rows, per access, for the comparison at 100,000.
std::map<Access, double> peakGrowthAt10000;

void procuraFindingNobody(benchmark::State& state, Access access)
{
    const int rows = static_cast<int>(state.range(0));
    const auto where = registerLocation(access, rows);
    if (!where) {
        state.SkipWithError("no test server: start scripts/firebird-test-server.sh and set RIDGEMARK_TEST_SERVER");
        return;
    }
    const fs::path workFolder = fs::path(RIDGEMARK_BENCH_DATA_DIR) / "batch-search-work";
    fs::create_directories(workFolder);
    fs::current_path(workFolder);
    std::ofstream("SYS_INFO.INI", std::ios::binary) << "BASE DE DADOS:" << where->location << "\r\n";
    std::string script;
    for (int take = 0; take < kProbeTakes; ++take)
        script += std::string(kUnknownFinger) + " ";
    ::setenv("RIDGEMARK_READER_SCRIPT", script.c_str(), 1);
    ::unsetenv("RIDGEMARK_READER_SEED");  // the takes are those of the tool's default seed

    const platform::Settings settings = settingsOf(*where, workFolder);
    platform::RecordingMessages messages;
    shell::TMainFrm window({settings, messages, {"PROCURA", "_", "resultado.txt"}, RIDGEMARK_BIN_DIR});

    std::vector<std::string> probeTakes;
    for (int take = 0; take < kProbeTakes; ++take)
        probeTakes.push_back(readerTemplate(kUnknownFinger, {"--take", std::to_string(take)}));
    makeRegister(*where, rows, [&](const std::string& stored) {
        return std::any_of(probeTakes.begin(), probeTakes.end(),
                           [&](const std::string& probe) { return window.MatchTemplates(probe, stored); });
    });

    // The comparisons' material, in memory: the captured finger and every stored text.
    std::string captured;
    window.CaptureFinger(captured, "", true);
    const std::vector<std::string> texts = storedTexts(settings);
    if (captured.empty() || static_cast<int>(texts.size()) != rows) {
        state.SkipWithError("no capture, or the register is not complete");
        return;
    }
    if (!window.MatchTemplates(texts.front(), texts.front())) {
        state.SkipWithError("the register was made by another version of the reader: delete it");
        return;
    }

    const auto runJob = [&] {
        messages.clear();
        window.processa_parametros();
        return messages.texts(platform::RecordingMessages::Kind::Message)
               == std::vector<std::string>{"Digital não encontrada."};
    };
    // Fills the client's buffers and, embedded, the engine's page cache, whose size is
    // fixed; what a later job adds to the peak is what the job itself holds.
    if (!runJob()) {
        state.SkipWithError(whatTheJobSaid(messages).c_str());
        return;
    }

    double jobTime = 0, scanTime = 0, compareTime = 0, interleavedTime = 0, peakGrowth = 0, peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const long before = statusKilobytes("VmRSS");
        resetPeakMemory();
        const auto started = Clock::now();
        const bool nobodyFound = runJob();
        const double job = seconds(Clock::now() - started);
        peakGrowth = std::max(peakGrowth, static_cast<double>(statusKilobytes("VmHWM") - before) / 1024);
        peak = std::max(peak, static_cast<double>(statusKilobytes("VmHWM")) / 1024);
        state.SetIterationTime(job);
        jobTime += job;
        if (!nobodyFound) {
            state.SkipWithError(whatTheJobSaid(messages).c_str());
            return;
        }

        auto mark = Clock::now();
        if (scan(settings) != rows) {
            state.SkipWithError("the scan did not read every row");
            return;
        }
        scanTime += seconds(Clock::now() - mark);

        mark = Clock::now();
        int matches = 0;
        for (const std::string& stored : texts)
            matches += window.MatchTemplates(captured, stored) ? 1 : 0;
        compareTime += seconds(Clock::now() - mark);
        if (matches != 0) {
            state.SkipWithError("the unknown finger matched a stored one");
            return;
        }

        // Not a bound: the two interleaved as the job does them, without the progress window,
        // to tell what interleaving costs from what the job adds.
        mark = Clock::now();
        scan(settings, [&](const std::string& stored) { benchmark::DoNotOptimize(window.MatchTemplates(captured, stored)); });
        interleavedTime += seconds(Clock::now() - mark);
    }

    const double iterations = static_cast<double>(state.iterations());
    state.counters["rows_per_s"] = rows * iterations / jobTime;
    state.counters["job_ms"] = 1000 * jobTime / iterations;
    state.counters["scan_ms"] = 1000 * scanTime / iterations;
    state.counters["compare_ms"] = 1000 * compareTime / iterations;
    state.counters["job_per_bounds"] = jobTime / (scanTime + compareTime);
    state.counters["interleaved_ms"] = 1000 * interleavedTime / iterations;
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["peak_MB"] = peak;
    if (rows == 10000)
        peakGrowthAt10000[access] = peakGrowth;
    else if (peakGrowthAt10000.count(access))
        state.counters["growth_over_10000_MB"] = peakGrowth - peakGrowthAt10000[access];
}

}  // namespace

BENCHMARK_CAPTURE(procuraFindingNobody, embedded, Access::Embedded)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations);
BENCHMARK_CAPTURE(procuraFindingNobody, server, Access::Server)
    ->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations);

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

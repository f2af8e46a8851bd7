// The batch search that finds nobody: PROCURA over a register of stored fingerprints made
// by the simulated reader (one per client), embedded and through the loopback Firebird
// server, against bounds measured in the same run:
//   scan     the scan statement alone, read exactly as the job reads it (the templates as the
//            bytes stored, every row's client code and template, on the reading thread), its
//            row count, attaching and detaching included;
//   compare  MatchTemplates of the captured finger with every stored template, all of them
//            already in memory;
//   engine   the engine's own work for the scan statement: the same join, filter and order,
//            every template read inside the engine, and one aggregate sent out;
//   count    the engine's own work for the scan's row count, which the job needs before its
//            first comparison (the progress window's maximum) and the scan bound includes.
// For the analysis, interleaved_ms is the scan with each row compared as it arrives, as the
// job does, but without the progress window.
// The job is measured in-process: a main window made as the program makes it (hidden, with
// the simulated reader and its settings), then processa_parametros with the words
// PROCURA _ resultado.txt, exactly what a batch run does after the window's creation (the
// capture, opening the database, the scan with its progress window, closing). Its time is
// the benchmark's; the counters give rows per second, the bounds, the ratios of the job to
// the larger of scan and compare and of the scan to the engine (fastest_scan_per_engine_and_count
// from the fastest scan and the fastest engine + count of the run, which a shared machine's
// slow spells disturb least), and the peak memory: how far
// the process's resident size rose above its level before the job (peak_growth_MB; it must not
// grow with the rows: growth_over_<rows>_MB compares it with the next smaller register).
//
// Through a rate-limited link (scripts/bench-network.sh runs the test server and this program in
// a network namespace whose loopback a token bucket holds to 100 Mbit/s, and sets
// RIDGEMARK_BENCH_LINK to the rate), the job is measured without the desk's copy (network_no_copy,
// database.desk_copy = off) and with it: network_first with
// nothing kept on the desk before each job (the copy is wiped), network_later with the copy the
// job before left, network_changed the same after 100 rows were stored anew (the same templates
// written again) before each job. link_MB is what crossed the link during a job (bytes sent on
// the namespace's loopback, both ways). The bounds are not measured there: each would be another
// read of every template through the link.
//
// The registers are made once (under <build>/bench-data, and in the test server's data
// folder) and kept; making them is not timed. The server benchmarks run when
// RIDGEMARK_TEST_SERVER names the state folder of scripts/firebird-test-server.sh. The
// register of a million runs only with --million_rows: making it takes a quarter of an hour
// or more, and the comparisons' templates take about 1.5 GB of memory.

#include "database/Connection.h"
#include "database/Query.h"
#include "database/ReadAhead.h"
#include "database/ScanStatement.h"
#include "database/SqlText.h"
#include "platform/RecordingMessages.h"
#include "shell/Main.h"
#include "shell/RecordedRun.h"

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
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <tuple>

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

// How the job keeps a desk's copy: not at all (embedded, and the plain server access; Off through
// the link, the program as it was before it kept one), wiped
// before each job, or kept from the job before (with rows stored anew meanwhile, or not).
enum class DeskCopyUse { None, Off, Wiped, Kept, KeptAfterChanges };

struct Variant {
    Access access;
    DeskCopyUse deskCopy;
};

// Rows stored anew before each job of network_changed.
constexpr int kRowsChanged = 100;

// Bytes sent on this network namespace's loopback so far (/proc/net/dev): through the
// namespace's link, every byte between the program and the server.
std::int64_t loopbackBytesSent()
{
    std::ifstream devices("/proc/net/dev");
    std::string line;
    while (std::getline(devices, line)) {
        const auto colon = line.find(':');
        std::istringstream name(line.substr(0, colon == std::string::npos ? 0 : colon));
        std::string device;
        if (colon == std::string::npos || !(name >> device) || device != "lo")
            continue;
        std::istringstream fields(line.substr(colon + 1));
        std::int64_t value = 0;
        for (int field = 0; field < 9 && fields >> value; ++field) {
        }
        return value;  // the ninth: bytes sent
    }
    return 0;
}

// Where the register of rows clients is kept; nothing when there is no test server.
std::optional<Location> registerLocation(Access access, int rows)
{
    return benchDatabase(access, "batch-search-" + std::to_string(rows) + ".FDB");
}

// Clients made and stored at a time while a register is made, so that making a million
// holds no more than this many templates at once.
constexpr int kClientsPerPart = 100000;

// Makes the register unless it is there: rows clients, each with one stored fingerprint of
// a finger of its own. The simulated matcher's false matches (about 2 in a million
// comparisons) would now and then let the unknown finger match one of 100,000; a stored
// fingerprint that matches one of the unknown finger's takes is replaced by another finger's.
void makeRegister(const Location& where, int rows, const std::function<bool(const std::string&)>& matchesTheProbe)
{
    if (testDatabaseExists(where.location, where.account))
        return;
    TestDatabase database(where.location, DigitalColumn::TextBlob, where.account);
    for (int first = 1; first <= rows; first += kClientsPerPart) {
        const int last = std::min(rows, first + kClientsPerPart - 1);
        std::vector<SampleClient> clients;
        std::vector<StoredTemplate> stored;
        const auto fingerprints = storedFingerprints("registro", first, last);
        for (int code = first; code <= last; ++code) {
            std::string fingerprint = fingerprints[static_cast<std::size_t>(code - first)];
            for (int other = 1; matchesTheProbe(fingerprint); ++other)
                fingerprint = storedFingerprint("registro" + std::to_string(code) + "-" + std::to_string(other));
            clients.push_back({code, portugueseName(code)});
            stored.push_back({code, fingerprint, {}});
        }
        database.addClients(clients);
        database.addTemplates(stored);
    }
    database.keepOnDestruction();
}

// The engine's own work for the scan statement: the same join, filter and order with every
// template read inside the engine as the bytes stored, and only their total length sent out.
std::string engineStatement()
{
    const std::string scan = database::scanStatement(false);
    const std::string_view selected = "select biometrica_matricula, digital from ";
    if (scan.rfind(selected, 0) != 0)
        throw std::logic_error("the scan statement no longer begins with \"" + std::string(selected) + "\"");
    return "select sum(octet_length(d)) from (select biometrica_matricula m, "
           "cast(digital as varchar(8000) character set octets) d from "
           + scan.substr(selected.size()) + ")";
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

struct ScanRun {
    std::int64_t rows = 0;
    double seconds = 0;  // from attaching to detaching, as the job does
};

// The scan statement read as the job reads it: the templates as the bytes stored, every row's
// client code and template text taken on the reading thread and handed over. Each template
// goes to compare, when given, as the job hands it on to the comparison.
ScanRun scan(const platform::Settings& settings, const std::function<void(const std::string&)>& compare = {})
{
    database::DriverLink driverLink;
    database::Connection connection("Database1", driverLink, database::ConnectionParams::fromSettings(settings),
                                    settings.codePage);
    database::Query query("QueCon", connection);
    ScanRun run;
    const auto started = Clock::now();
    connection.open();
    query.setTextAsStoredBytes(true);
    query.setSql(database::scanStatement(false));
    query.open();
    const database::Field& code = query.fieldByName("biometrica_matricula");
    const database::Field& text = query.fieldByName("digital");
    {
        database::ReadAhead rows(query, {&code, &text});
        std::string stored;
        for (const database::ReadAhead::Row* row = rows.next(); row; row = rows.next(), ++run.rows) {
            benchmark::DoNotOptimize((*row)[0].data());
            stored.assign((*row)[1]);
            if (compare)
                compare(stored);
            else
                benchmark::DoNotOptimize(stored.data());
        }
    }
    query.close();
    connection.close();
    run.seconds = seconds(Clock::now() - started);
    return run;
}

struct EngineRun {
    double scanSeconds = 0;
    std::int64_t templateBytes = 0;
    double countSeconds = 0;
    std::int64_t rows = 0;
};

// The engine's times for engineStatement() and for the scan's row count (as the query layer
// counts the rows of a statement), each the first statement of an attachment of its own as
// in the job, with what they found.
EngineRun engineScan(const platform::Settings& settings)
{
    const auto runAlone = [&](const std::string& statement) {
        database::DriverLink driverLink;
        database::Connection connection("Database1", driverLink, database::ConnectionParams::fromSettings(settings),
                                        settings.codePage);
        connection.open();
        const auto result = engineRun(connection, statement);
        connection.close();
        return result;
    };
    EngineRun run;
    std::tie(run.scanSeconds, run.templateBytes) = runAlone(engineStatement());
    // Counted as the query layer counts: the statement without its order, which cannot change
    // the count.
    const std::string scan = database::scanStatement(false);
    std::tie(run.countSeconds, run.rows) =
        runAlone("SELECT COUNT(*) FROM (" + std::string(database::splitOrder(scan).body) + ") RM_COUNTED");
    return run;
}

std::vector<std::string> storedTexts(const platform::Settings& settings, int rows)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(rows));
    scan(settings, [&](const std::string& stored) { texts.push_back(stored); });
    return texts;
}

// The job's peak growth per access and register size, for the comparison with the next
// larger register.
std::map<Access, std::map<int, double>> peakGrowthByRows;

// Stores rows anew with what they hold: each gets a new version, the register's content stays.
void storeRowsAnew(const platform::Settings& settings, int rows, int count, int round)
{
    database::DriverLink driverLink;
    database::Connection connection("Database1", driverLink, database::ConnectionParams::fromSettings(settings),
                                    settings.codePage);
    connection.open();
    database::Query update("Update", connection);
    const int step = std::max(1, rows / count);
    update.setSql("update TB_BIOMETRICA3 set digital = digital where mod(biometrica_matricula + "
                  + std::to_string(round) + ", " + std::to_string(step) + ") = 0");
    update.execute();
    connection.close();
}

void procuraFindingNobody(benchmark::State& state, Variant variant)
{
    const Access access = variant.access;
    const bool network = variant.deskCopy != DeskCopyUse::None;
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

    platform::Settings settings = settingsOf(*where, workFolder);
    const fs::path deskCopy = workFolder / "desk-copy";
    std::error_code ignored;
    fs::remove_all(deskCopy, ignored);
    if (network && variant.deskCopy != DeskCopyUse::Off)
        settings.deskCopyFolder = deskCopy;
    else
        settings.deskCopyFolder.clear();
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    shell::TMainFrm window({settings, messages, run, {"PROCURA", "_", "resultado.txt"}, RIDGEMARK_BIN_DIR});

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
    const std::vector<std::string> texts = network ? std::vector<std::string>() : storedTexts(settings, rows);
    if (network) {
        if (captured.empty()) {
            state.SkipWithError("no capture");
            return;
        }
    } else {
        if (captured.empty() || static_cast<int>(texts.size()) != rows) {
            state.SkipWithError("no capture, or the register is not complete");
            return;
        }
    }
    std::int64_t textBytes = 0;
    for (const std::string& text : texts)
        textBytes += static_cast<std::int64_t>(text.size());
    if (!network && !window.MatchTemplates(texts.front(), texts.front())) {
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

    double jobTime = 0, scanTime = 0, compareTime = 0, engineTime = 0, countTime = 0, interleavedTime = 0;
    double peakGrowth = 0, peak = 0, linkBytes = 0;
    // The least disturbed of each: on a shared machine a run can be slowed by half for seconds
    // at a time, a scan on two threads more than the bound's one, so a pair measured back to
    // back may be taken in different states.
    double fastestScan = std::numeric_limits<double>::infinity();
    double fastestBound = std::numeric_limits<double>::infinity();
    int round = 0;
    for (auto _ : state) {
        if (variant.deskCopy == DeskCopyUse::Wiped)
            fs::remove_all(deskCopy, ignored);
        if (variant.deskCopy == DeskCopyUse::KeptAfterChanges)
            storeRowsAnew(settings, rows, kRowsChanged, ++round);
        const std::int64_t bytesBefore = loopbackBytesSent();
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
        linkBytes += static_cast<double>(loopbackBytesSent() - bytesBefore);
        if (network)
            continue;

        const ScanRun alone = scan(settings);
        if (alone.rows != rows) {
            state.SkipWithError("the scan did not read every row");
            return;
        }
        scanTime += alone.seconds;
        fastestScan = std::min(fastestScan, alone.seconds);

        const EngineRun engine = engineScan(settings);
        if (engine.templateBytes != textBytes || engine.rows != rows) {
            state.SkipWithError("the engine did not read every template");
            return;
        }
        engineTime += engine.scanSeconds;
        countTime += engine.countSeconds;
        fastestBound = std::min(fastestBound, engine.scanSeconds + engine.countSeconds);

        auto mark = Clock::now();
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
    if (network) {
        state.counters["link_MB"] = linkBytes / iterations / 1e6;
        state.counters["peak_growth_MB"] = peakGrowth;
        return;
    }
    state.counters["scan_ms"] = 1000 * scanTime / iterations;
    state.counters["compare_ms"] = 1000 * compareTime / iterations;
    state.counters["engine_ms"] = 1000 * engineTime / iterations;
    state.counters["count_ms"] = 1000 * countTime / iterations;
    state.counters["job_per_larger_bound"] = jobTime / std::max(scanTime, compareTime);
    state.counters["scan_per_engine"] = scanTime / engineTime;
    state.counters["scan_per_engine_and_count"] = scanTime / (engineTime + countTime);
    state.counters["fastest_scan_per_engine_and_count"] = fastestScan / fastestBound;
    state.counters["interleaved_ms"] = 1000 * interleavedTime / iterations;
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["peak_MB"] = peak;
    auto& grown = peakGrowthByRows[access];
    const auto smaller = grown.lower_bound(rows);
    if (smaller != grown.begin()) {
        const auto& [smallerRows, smallerGrowth] = *std::prev(smaller);
        state.counters["growth_over_" + std::to_string(smallerRows) + "_MB"] = peakGrowth - smallerGrowth;
    }
    grown[rows] = peakGrowth;
}

// Takes --million_rows out of the words; true when it was there.
bool takeMillionRowsFlag(int& argc, char** argv)
{
    bool found = false;
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        if (std::string_view(argv[index]) == "--million_rows")
            found = true;
        else
            argv[kept++] = argv[index];
    }
    argc = kept;
    return found;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    std::vector<int> registers = {10000, 100000};
    if (takeMillionRowsFlag(argc, argv))
        registers.push_back(1000000);
    std::vector<std::pair<std::string, Variant>> variants = {{"embedded", {Access::Embedded, DeskCopyUse::None}},
                                                             {"server", {Access::Server, DeskCopyUse::None}}};
    // Only where the link is held to a rate (scripts/bench-network.sh).
    if (const char* link = std::getenv("RIDGEMARK_BENCH_LINK"); link && *link) {
        variants.push_back({"network_no_copy", {Access::Server, DeskCopyUse::Off}});
        variants.push_back({"network_first", {Access::Server, DeskCopyUse::Wiped}});
        variants.push_back({"network_later", {Access::Server, DeskCopyUse::Kept}});
        variants.push_back({"network_changed", {Access::Server, DeskCopyUse::KeptAfterChanges}});
    }
    for (const auto& [name, variant] : variants) {
        auto* benchmark = benchmark::RegisterBenchmark(("procuraFindingNobody/" + name).c_str(), procuraFindingNobody,
                                                       variant);
        for (const int rows : registers)
            benchmark->Arg(rows);
        benchmark->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kIterations);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

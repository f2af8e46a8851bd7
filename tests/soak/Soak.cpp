#include "Soak.h"

#include "ChildProcess.h"
#include "Jpeg.h"
#include "Register.h"
#include "ReaderOracle.h"
#include "Unwritable.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace ridgemark::soak {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------------------------------ what a run is

enum class Job { Insere, Procura };
const char* nameOf(Job job) { return job == Job::Insere ? "INSERE" : "PROCURA"; }

// Why a desk runs a job: what its answer must be follows from it.
enum class Purpose { FreshFinger, StoredFinger, SameFreshFingerAtTwoDesks, SearchStored, SearchNeverStored };

// What the reader does at the run's one take.
enum class Step { Finger, Hand, NeverArrives, Timeout, Cancel, OpenFails };
bool placesAFinger(Step step) { return step == Step::Finger || step == Step::Hand; }

// A fault of the run's own. Server restarts and held tables are the soak's, and land on
// whichever runs are under way.
enum class Fault { None, Kill, Terminate, UnreachableDatabase, SilentServer, UnwritableFolder, NeverArrives, BrokenConnection,
                   CancelledScan };

// When a kill or a termination lands.
enum class Moment { WaitingForFinger, Scanning, AfterTheScan, Any };
const char* nameOf(Moment moment)
{
    switch (moment) {
    case Moment::WaitingForFinger: return "while waiting for the finger";
    case Moment::Scanning: return "while scanning";
    case Moment::AfterTheScan: return "after the scan (storing, writing the result)";
    case Moment::Any: return "at any moment";
    }
    return "";
}

// A file as it lay at one moment: its bytes and when it was last written. A run's answer is
// told from an earlier one by both: a program that writes a file gives it a new time.
struct FileState {
    std::optional<std::string> bytes;
    fs::file_time_type written{};
    bool present() const { return bytes.has_value(); }
    bool sameAs(const FileState& other) const
    {
        return bytes && other.bytes && *bytes == *other.bytes && written == other.written;
    }
};

FileState stateOf(const fs::path& file)
{
    FileState state;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error)))
        return state;
    const auto written = fs::last_write_time(file, error);
    if (error)
        return state;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return state;
    state.bytes = std::string(std::istreambuf_iterator<char>(in), {});
    state.written = written;
    return state;
}

// A span of time during which the soak held a fault in place; open while end is max().
struct Span {
    Clock::time_point begin;
    Clock::time_point end = Clock::time_point::max();
};

class BreakingProxy;

struct Run {
    int id = 0;
    int desk = 0;
    Job job = Job::Procura;
    Purpose purpose = Purpose::SearchStored;
    std::string finger;            // the finger placed (also when the step places none: the one meant)
    Step step = Step::Finger;
    bool closeFails = false;
    bool afterPutBack = false;     // one of a desk's first runs after a put-back, looking for its fingers
    int client = 0;                // INSERE
    int fingerCode = 1;            // INSERE
    std::string filter;            // the name filter as the office types it (UTF-8)
    std::string filterInCodePage;  // the same in windows-1252, as the database compares it
    std::string filterWord;        // the filter as the desk passes it: UTF-8, or the office's 8-bit code page
    std::string clientWord;        // INSERE: the client code as the desk writes it (leading zeros at times)
    std::uint64_t readerSeed = 0;
    Fault fault = Fault::None;
    Moment moment = Moment::Any;
    int lockTimeout = 20;
    bool shortLockWait = false;    // started while the soak held the table, with a short wait

    // Files and the start. A desk keeps one result file, image and outcome report across
    // its runs, as an office's desk does; the message record and streams are the soak's own.
    fs::path deskFolder, folder, resultFile, imageFile, report, record, standardError, handFolder;
    bool plantedEarlierAnswers = false;             // the soak put another client's answers there
    FileState resultBefore, reportBefore, imageBefore;  // as they lay when the run began
    std::string location;
    std::vector<std::string> arguments;
    std::vector<std::string> shownEnvironment;  // the variables the soak set, password masked
    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<testing::Unwritable> unwritable;
    std::unique_ptr<BreakingProxy> proxy;  // Fault::BrokenConnection: between the run and the server
    long long cutAfter = 0;                // the bytes from the server it lets through
    bool connectionCut = false;            // it cut the connection
    bool cancelSent = false;               // Fault::CancelledScan: the soak cancelled the run's statements
    int statementsCancelled = 0;           // how many there were
    Clock::time_point start, end;

    // What happens while it runs.
    std::optional<Clock::time_point> placeFingerAt;
    std::optional<Clock::time_point> signalAt;     // when set: at that moment
    std::optional<Clock::duration> signalAfterScan; // when set: this long after the scan is seen
    int signalNumber = 0;
    bool signalSent = false;
    bool signalLanded = false;
    bool readerLoadedBeforeSignal = false;  // the program had loaded the reader when the signal came
    Clock::time_point signalSentAt;
    bool hung = false;
    bool signalUnanswered = false;

    // What it left.
    bool filesRead = false;
    bool resolved = false;
    std::optional<std::string> reportBytes;
    std::optional<std::string> resultBytes;
    std::optional<std::string> imageBytes;  // a JPEG this run wrote at the image path
    bool imageWritten = false;              // the image path holds another file than before the run
    bool earlierResultLeft = false;         // the result file is the one there before the run
    bool earlierReportLeft = false;         // so is the outcome report
    std::vector<std::string> leftovers;
    std::string errors;
    std::string messages;
    std::string predicted;                 // the template the run's reader gave (INSERE: always)
    std::vector<RegisterDatabase::StoredRow> ownRows;  // INSERE: the rows holding that template
    bool judged = false;
    int violations = 0;
};

// A row that holds a finger, from when it may have been committed until it may have gone
// (deleted, changed in place, or the register put back to a copy that lacks it). A row put
// back after it had gone is a holding of its own.
struct Holding {
    int client = 0;
    std::string finger;
    std::string digital;
    Clock::time_point earliest, latest;  // when it may have been committed
    int run = -1;                        // -1: the register as made, the office's or an administrator's
    std::string filterInCodePage;        // the filter of the run that stored it
    std::string evidence;                // how that run was made and how it ended
    Clock::time_point goneEarliest = Clock::time_point::max(), goneLatest = Clock::time_point::max();
    bool present() const { return goneEarliest == Clock::time_point::max(); }
};

std::optional<std::string> fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

// windows-1252 text of Portuguese names as UTF-8: the letters the names use lie where
// Latin-1 has them. Nothing when a byte lies outside that part of the code page.
std::optional<std::string> utf8FromCodePage(const std::string& bytes)
{
    std::string utf8;
    for (const unsigned char byte : bytes) {
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else if (byte >= 0xA0) {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        } else {
            return std::nullopt;
        }
    }
    return utf8;
}

std::string quoted(const std::string& word)
{
    if (!word.empty() && word.find_first_of(" '\"\\$`") == std::string::npos)
        return word;
    std::string text = "'";
    for (const char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A text shown under a heading: indented, a line repeated in a row shown once with its
// count, and cut short when long.
std::string indented(const std::string& text, std::size_t limit = 4000)
{
    std::string out;
    std::istringstream lines(text);
    std::string previous;
    int repeats = 0;
    const auto flush = [&] {
        if (repeats > 0)
            out += "      " + previous + (repeats > 1 ? " (" + std::to_string(repeats) + " times)" : "") + "\n";
    };
    for (std::string line; std::getline(lines, line);) {
        if (repeats > 0 && line == previous) {
            ++repeats;
            continue;
        }
        flush();
        previous = line;
        repeats = 1;
    }
    flush();
    if (out.size() > limit)
        out = out.substr(0, limit) + "\n      [... " + std::to_string(out.size() - limit) + " bytes more]\n";
    return out.empty() ? "      (nothing)\n" : out;
}

// Bytes as a C string literal would show them.
std::string escaped(const std::string& bytes)
{
    std::string text = "\"";
    for (const unsigned char c : bytes) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (c == '"' || c == '\\')
            text += std::string("\\") + static_cast<char>(c);
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else
            text += static_cast<char>(c);
    }
    return text + "\"";
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// What the soak is doing and when it last moved on, for a watchdog that ends a soak whose
// own work stopped (a database engine that no longer answers anyone).
std::atomic<const char*> gStep{"starting"};
std::atomic<long long> gLastBeat{0};
std::mutex gLockTableLock;
std::pair<fs::path, fs::path> gLockTable;  // the engine's lock folder and the database file
fs::path gServerState;                     // the loopback server's state folder while it runs

// The signals that stop the soak, held blocked from its start (and taken by no library's
// handler): the loop looks for them and ends the soak with its report.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int pendingStop()
{
    sigset_t pending;
    sigpending(&pending);
    for (const int signal : kStopSignals)
        if (sigismember(&pending, signal)) {
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            int taken = 0;
            sigwait(&one, &taken);
            return taken;
        }
    return 0;
}

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

void beat(const char* step)
{
    gStep = step;
    gLastBeat = nowMs();
}

class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::function<void(long long)> onStall)
        : thread_([this, limit, onStall] {
              beat("starting");
              while (!stopping_) {
                  std::this_thread::sleep_for(200ms);
                  const long long quiet = nowMs() - gLastBeat;
                  if (quiet > limit.count() * 1000)
                      onStall(quiet / 1000);
              }
          })
    {
    }
    ~Watchdog()
    {
        stopping_ = true;
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// What the engine's lock table says of its owners (which process holds it, and whether
// that process lives): the first thing to know when every process on a database waits.
std::string lockTableSummary()
{
    std::pair<fs::path, fs::path> table;
    {
        const std::lock_guard lock(gLockTableLock);
        table = gLockTable;
    }
    if (table.first.empty())
        return "";
    const ToolRun printed = runTool({"/usr/bin/fb_lock_print", "-d", table.second.string(), "-o"},
                                    {"FIREBIRD_LOCK=" + table.first.string()}, std::chrono::seconds(15));
    std::string summary;
    std::istringstream lines(printed.output + printed.errors);
    int shown = 0;
    for (std::string line; std::getline(lines, line) && shown < 80;) {
        if (line.find("Active owner") != std::string::npos || line.find("OWNER BLOCK") != std::string::npos ||
            line.find("Process id") != std::string::npos || line.find("Pending") != std::string::npos ||
            line.find("Owners (") != std::string::npos) {
            summary += "      " + line + "\n";
            ++shown;
        }
    }
    return summary;
}

// The outcome words of the table of outcomes (docs/calling.md), the exit status that goes
// with each, and the job that may give it.
struct OutcomeWord {
    int status;
    bool insere;
    bool procura;
};
const std::map<std::string, OutcomeWord> kOutcomeWords = {
    {"stored", {0, true, false}},
    {"duplicate", {0, true, false}},
    {"enrolment-failed", {0, true, false}},
    {"found", {0, false, true}},
    {"not-found", {0, false, true}},
    {"capture-failed", {0, false, true}},
    {"database-unavailable", {1, true, true}},
    {"setup-failed", {1, true, true}},
    {"interrupted", {1, true, true}},
    {"maybe-stored", {1, true, false}},
    {"conflict", {1, true, true}},
    {"error", {1, true, true}},
    {"no-job", {0, false, false}},
};

// The failure texts of an enrolment: as the outcome report gives them (without accents)
// and as the result file holds them (windows-1252).
const std::map<std::string, std::string> kEnrolmentFailures = {
    {"Digital nao cadastrada, tente novamente!", "Digital n\xE3o cadastrada, tente novamente!"},
    {"Dispositivo Falhou!!!", "Dispositivo Falhou!!!"},
    {"Numero de Usuario nao identificado", "N\xFAmero de Usu\xE1rio n\xE3o identificado"},
};
const std::string kNoFingerFailure = "Digital nao cadastrada, tente novamente!";
const std::string kDeviceFailure = "Dispositivo Falhou!!!";

// ------------------------------------------------------------------ the soak's Firebird home

// The engine's configuration for the desks, the soak and the tools: a copy of the installed
// one whose firebird.conf lets several processes open one database file embedded
// (ServerMode = SuperClassic), all with one lock folder.
struct FirebirdHome {
    fs::path root;
    fs::path lock;
};

fs::path installedFirebirdRoot()
{
    if (const char* root = std::getenv("FIREBIRD_ROOT"); root && *root)
        return root;
    for (const auto& base : {fs::path("/usr/lib/x86_64-linux-gnu/firebird/3.0"), fs::path("/usr/lib/firebird/3.0")})
        if (fs::exists(base / "firebird.msg"))
            return base;
    for (const auto& entry : fs::directory_iterator("/usr/lib")) {
        const fs::path candidate = entry.path() / "firebird" / "3.0";
        if (fs::exists(candidate / "firebird.msg"))
            return candidate;
    }
    throw std::runtime_error("no installed Firebird 3.0 (firebird.msg) under /usr/lib");
}

FirebirdHome makeFirebirdHome(const fs::path& folder)
{
    const fs::path installed = installedFirebirdRoot();
    FirebirdHome home{folder / "root", folder / "lock"};
    fs::create_directories(home.root / "intl");
    fs::create_directories(home.lock);
    writeFile(home.root / "firebird.conf", "ServerMode = SuperClassic\n");
    writeFile(home.root / "databases.conf", "");
    for (const char* part : {"firebird.msg", "plugins", "UDF"})
        if (fs::exists(installed / part))
            fs::create_symlink(installed / part, home.root / part);
    // The character sets' module is refused through a link that leads out of the root.
    fs::copy_file(installed / "intl" / "libfbintl.so", home.root / "intl" / "libfbintl.so");
    fs::copy_file(fs::canonical(installed / "intl" / "fbintl.conf"), home.root / "intl" / "fbintl.conf");
    fs::copy_file(installed / "plugins.conf", home.root / "plugins.conf");
    return home;
}

// ------------------------------------------------------------------ loopback sockets

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A non-blocking socket listening on a loopback port that the system hands out; that port
// goes to port. what names the socket in the error.
int listenOnLoopback(int backlog, int& port, const std::string& what)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        throw std::runtime_error("cannot make " + what);
    }
    port = ntohs(address.sin_port);
    return listener;
}

// ------------------------------------------------------------------ a server that never answers

// Accepts every connection and never says a word: a database server that hangs. What it
// accepted is held until no run is waiting on it.
class SilentServer {
public:
    SilentServer() { listener_ = listenOnLoopback(64, port_, "the silent server's socket"); }
    ~SilentServer()
    {
        letGo();
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }
    void accept()
    {
        for (int connection; (connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            held_.push_back(connection);
    }
    void letGo()
    {
        for (const int connection : held_)
            ::close(connection);
        held_.clear();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> held_;
};

// ------------------------------------------------------------------ a connection that breaks

// Stands between one run and the loopback server and cuts every connection once the server
// has sent a given number of bytes through it: a network that fails half-way through the
// rows of a scan. It forwards on a thread of its own, so the desk's reading is not slowed.
class BreakingProxy {
public:
    BreakingProxy(int serverPort, long long cutAfter) : serverPort_(serverPort), cutAfter_(cutAfter)
    {
        listener_ = listenOnLoopback(16, port_, "the breaking connection's socket");
        thread_ = std::thread([this] { forward(); });
    }
    ~BreakingProxy()
    {
        stopping_ = true;
        thread_.join();
        for (const auto& [client, server] : pairs_) {
            ::close(client);
            ::close(server);
        }
        ::close(listener_);
    }
    BreakingProxy(const BreakingProxy&) = delete;
    BreakingProxy& operator=(const BreakingProxy&) = delete;

    int port() const { return port_; }
    bool cut() const { return cut_; }
    long long fromServer() const { return fromServer_; }

private:
    static bool sendAll(int socket, const char* bytes, std::size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(socket, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    void forward()
    {
        std::vector<char> buffer(64 * 1024);
        while (!stopping_) {
            std::vector<pollfd> watched{{listener_, POLLIN, 0}};
            for (const auto& [client, server] : pairs_) {
                watched.push_back({client, POLLIN, 0});
                watched.push_back({server, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 50) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    const sockaddr_in address = loopback(serverPort_);
                    if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                        pairs_.emplace_back(client, server);
                    } else {
                        ::close(client);
                        if (server >= 0)
                            ::close(server);
                    }
                }
            }
            std::vector<std::size_t> ended;
            for (std::size_t index = 0; index < pairs_.size() && 1 + 2 * index + 1 < watched.size(); ++index) {
                const auto [client, server] = pairs_[index];
                bool open = true;
                if (watched[1 + 2 * index].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
                    open = got > 0 && sendAll(server, buffer.data(), static_cast<std::size_t>(got));
                }
                if (open && (watched[2 + 2 * index].revents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t got = ::recv(server, buffer.data(), buffer.size(), 0);
                    if (got <= 0) {
                        open = false;
                    } else {
                        const long long room = cutAfter_ - fromServer_;
                        const auto passed = static_cast<std::size_t>(std::min<long long>(got, std::max(0LL, room)));
                        fromServer_ += static_cast<long long>(passed);
                        open = sendAll(client, buffer.data(), passed) && passed == static_cast<std::size_t>(got);
                        if (passed < static_cast<std::size_t>(got))
                            cut_ = true;
                    }
                }
                if (!open)
                    ended.push_back(index);
            }
            for (auto index = ended.rbegin(); index != ended.rend(); ++index) {
                ::close(pairs_[*index].first);
                ::close(pairs_[*index].second);
                pairs_.erase(pairs_.begin() + static_cast<std::ptrdiff_t>(*index));
            }
        }
    }

    int serverPort_;
    long long cutAfter_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<std::pair<int, int>> pairs_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> cut_{false};
    std::atomic<long long> fromServer_{0};
    std::thread thread_;
};

// A loopback port where nobody listens now: the system hands out a free one.
int unusedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// ------------------------------------------------------------------ the loopback server

struct ServerState {
    fs::path folder;
    int port = 0;
    fs::path home;
    firebird::Account account;

    static ServerState read(const fs::path& folder)
    {
        const auto text = [&](const char* name) {
            auto bytes = fileBytes(folder / name);
            if (!bytes)
                throw std::runtime_error("the server's state folder " + folder.string() + " has no " + name);
            while (!bytes->empty() && (bytes->back() == '\n' || bytes->back() == '\r'))
                bytes->pop_back();
            return *bytes;
        };
        ServerState state;
        state.folder = folder;
        state.port = std::stoi(text("port"));
        state.home = text("home");
        state.account = {text("user"), text("password")};
        return state;
    }
};

// ------------------------------------------------------------------ counting

struct Tally {
    std::map<std::string, std::map<std::string, int>> runs;  // job and outcome -> access -> runs
    std::map<std::string, std::map<std::string, int>> faults;
    std::map<std::string, std::map<std::string, std::vector<double>>> seconds;  // job -> access -> run times
    std::map<std::string, int> violationsByInvariant;
    std::map<std::string, int> notes;
    std::map<std::string, std::map<std::string, int>> changes;  // the register's changes: kind -> access -> count
    // access -> the runs that placed a finger and that no fault touched, and how many of
    // them gave a definite answer
    std::map<std::string, std::pair<int, int>> untouched;
    int violations = 0;
};

// ------------------------------------------------------------------ one access

// What the judge of a run works out once, from the run's files and the soak's own record.
struct RunFacts {
    std::optional<std::string> line;  // the outcome report's line, when it is one line
    std::string word;                 // its first word ("" without a line)
    std::string detail;               // the rest
    std::string outcomeName;          // as the report counts it
    bool failed = false;              // error or conflict: no answer
    bool definite = false;            // stored, duplicate, found or not-found
    bool killedByUs = false;          // ended by the soak's own SIGKILL
    bool signalled = false;           // a signal the soak sent landed
    bool fingerPlaced = false;
    bool restarted = false;           // through the server, a restart overlapped the run
    double tableHeld = 0;             // seconds the soak held the table during the run
    bool untouched = false;           // no fault of the soak's touched the run
    double took = 0;                  // seconds
    bool excusedConflict = false;     // a lock conflict behind a holder of the table
};

class Phase {
public:
    Phase(const SoakOptions& options, std::string access, Clock::duration length, std::uint64_t seed,
          const FirebirdHome& firebirdHome, ReaderOracle& oracle, Tally& tally)
        : options_(options), access_(std::move(access)), length_(length), random_(seed), seed_(seed),
          firebirdHome_(firebirdHome), oracle_(oracle), tally_(tally), folder_(options.work / access_)
    {
    }

    ~Phase();
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

    void run();

private:
    void stopServer();
    // Setting up.
    void prepareDatabase();
    // Jobs.
    void startJobs();
    std::unique_ptr<Run> plan(int desk);
    void planFault(Run& run);
    void chooseFilter(Run& run, const std::vector<int>& holders);
    void start(Run& run);
    // While runs go.
    void watch(Run& run, Clock::time_point now);
    void sendSignal(Run& run, Clock::time_point now);
    void globalFaults(Clock::time_point now);
    // After a run.
    bool resolve(Run& run);
    // Starts a planned run at its desk, in named steps.
    fs::path prepareTheDesk(Run& run);
    void locateTheDatabase(Run& run, const fs::path& desk);
    std::string readerStep(const Run& run) const;
    std::vector<std::string> environmentOf(Run& run, const fs::path& desk, const std::string& step);
    void chooseTheWords(Run& run);
    // What lies at the desk's result, image and report before the run.
    void prepareWhatLiesThere(Run& run);
    void launch(Run& run, const fs::path& desk, const std::vector<std::string>& variables);
    void scheduleTheMoments(Run& run);
    void countTheFaults(const Run& run);
    void judgeWhatCan();
    // Judges an ended run: the facts of the run worked out once, then every invariant over
    // them, in order.
    void judge(Run& run);
    RunFacts factsOf(const Run& run) const;
    void count(const Run& run, const RunFacts& facts);
    void checkHowItEnded(Run& run, RunFacts& facts);
    void checkEarlierAnswersOf(Run& run, RunFacts& facts);
    void checkTheReport(Run& run, RunFacts& facts);
    void checkNoLeftovers(Run& run, RunFacts& facts);
    void checkTheResultFile(Run& run, RunFacts& facts);
    void checkTheOutcomeAgainstItsFaults(Run& run, RunFacts& facts);
    // Whether a lock conflict came behind a holder of the table (said as a note), or is a
    // violation (said).
    bool excuseOfAConflict(Run& run, const RunFacts& facts);
    void checkTheFloor(Run& run, RunFacts& facts);
    void checkTheAnswer(Run& run, RunFacts& facts);
    void checkThePicture(Run& run, RunFacts& facts);
    void checkTheEnrolmentsRows(Run& run, RunFacts& facts);
    void checkNoFingerStoredTwice(Run& run);
    void finalAudit();
    void gfixCheck();

    // The register's changes: the office deletes a client's rows, an administrator changes a
    // stored template in place, sweeps; through the server, once a cycle, the register's file
    // is copied aside (and backed up with gbak), put back later, and restored from the backup.
    void registerChanges(Clock::time_point now);
    void pollAdmin();
    bool adminRunning() const { return admin_ && admin_->running(); }
    bool clientInFlight(int client) const;
    const Holding* anyPresentHolding();
    bool deleteAClient();
    bool changeATemplate();
    void startSweep();
    std::optional<WrittenChanges> writeAndHold(const std::vector<RowChange>& changes,
                                               const std::vector<std::string>& fingers, std::int64_t atTransaction,
                                               const std::string& how);
    std::string freshFinger(const char* prefix, std::string& digital);
    std::vector<std::string> freshFingers(const char* prefix, int count, std::vector<std::string>& digitals);
    enum class CycleStep { CopyAside, PutBack, StartRestore, SwapRestored };
    Clock::time_point dueOf(CycleStep step) const;
    void cycleSteps(Clock::time_point now);
    bool quiet() const;
    Span downAndUp(const std::function<void()>& whileDown);
    void copyAside();
    void putBack();
    void startRestore();
    void swapRestored();
    void revert(const Span& down, const std::vector<AdminRow>& rows, const std::string& how);
    void audit(const RowCensus& now, const std::string& when);
    bool perDeskCopies(Clock::time_point now) const;
    void remember(const std::string& finger);
    void countChange(const std::string& kind, int count = 1) { tally_.changes[kind][access_] += count; }

    // The model.
    void hold(Holding holding);
    struct Holders {
        std::vector<const Holding*> surely;    // committed before the run began
        std::vector<const Holding*> possibly;  // may have been committed before it ended
    };
    Holders holdersOf(const std::string& finger, const std::vector<bool>& admitted, const Run& run) const;
    // What the soak's own record of its faults says of a run.
    static double overlapSeconds(const Run& run, const Span& span);
    bool overlapsRestart(const Run& run) const;
    double lockHoldOverlap(const Run& run) const;
    double officeOverlap(const Run& run) const;
    double enrolmentOverlap(const Run& run) const;
    void plantEarlierAnswers(Run& run);
    void checkEarlierAnswers(Run& run);
    void checkPicture(Run& run, const std::string& word, bool fingerPlaced);
    const std::string& probeOf(Run& run);
    void checkAnswer(Run& run, const std::string& answeredCode, const char* what);
    void checkNobodyHolds(Run& run, const char* what);
    void checkStoredRow(Run& run, const RegisterDatabase::StoredRow& row);

    void violation(Run* run, const std::string& invariant, const std::string& detail);
    void note(const std::string& what) { ++tally_.notes[what]; }
    void countFault(const std::string& kind, bool landed = true)
    {
        ++tally_.faults[kind][access_ + " sent"];
        if (landed)
            ++tally_.faults[kind][access_];
    }
    std::string evidence(const Run& run) const;

    double uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random_); }
    bool chance(double share) { return uniform(0, 1) < share; }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    Clock::duration seconds(double value)
    {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
    }
    double typicalSeconds(Job job) const;
    // Each run's reader has a seed of its own, so every impression is new.
    std::uint64_t readerSeedOf(int run) const
    {
        return (seed_ * 1000003u + static_cast<std::uint64_t>(run) * 7919u) % 2000000000u;
    }

    const SoakOptions& options_;
    std::string access_;
    Clock::duration length_;
    std::mt19937_64 random_;
    std::uint64_t seed_;
    const FirebirdHome& firebirdHome_;
    ReaderOracle& oracle_;
    Tally& tally_;
    fs::path folder_;

    std::optional<ServerState> server_;
    std::unique_ptr<RegisterDatabase> database_;
    fs::path databaseFile_;
    RowCensus baseline_;
    std::unique_ptr<SilentServer> silent_;
    int deadPort_ = 0;
    long long scanBytes_ = 0;  // the most bytes a server sent through a connection not cut
    std::string deadDisplay_;  // an X display nobody answers at

    std::vector<Holding> holdings_;
    std::map<std::string, std::vector<std::size_t>> byFinger_;
    std::map<int, std::vector<std::size_t>> byClient_;
    std::vector<std::string> storedFingers_;  // fingers with a holder, to enrol or search again

    std::deque<std::unique_ptr<Run>> runs_;   // in the order started, until judged
    std::vector<Run*> busyDesks_;
    std::unique_ptr<Run> waitingTwin_;  // an enrolment waiting for a second desk to enrol its finger too
    int waitingDesk_ = -1;
    int nextRun_ = 1;
    int judgedRuns_ = 0;
    int nextFreshFinger_ = 1;
    std::vector<double> insereSeconds_, procuraSeconds_;

    // The soak's own faults.
    std::unique_ptr<ChildProcess> restart_;
    Clock::time_point nextRestart_, nextLockHold_;
    bool aimRestartAtScan_ = true;
    std::optional<Clock::time_point> lockHeldUntil_;
    std::optional<Clock::time_point> lockWantedSince_;
    // The soak's record of when it injected what: the server's restarts (from the kill until
    // it answers again, and 2 s more, as a connection the old server ended may still be turned
    // away), its holds of the table, and the enrolments that placed a finger (each holds the
    // table from before its scan to its commit).
    std::vector<Span> restarts_;
    std::vector<Span> lockHolds_;
    // The office's and its administrator's transactions, each holding the table for a moment:
    // a lock wait may run out behind one, but they are no fault of the soak's.
    std::vector<Span> officeWrites_;
    std::vector<std::pair<int, Span>> enrolments_;

    // The register's changes.
    Clock::time_point began_;
    Clock::time_point nextDelete_, nextUpdate_, nextSweep_;
    int deletesSinceSweep_ = 0;
    int nextChange_ = 1;                     // numbers the fingers the office and its administrator store
    std::optional<std::pair<std::string, std::string>> nextTemplate_;  // the next change's finger and template
    std::deque<std::string> recentFingers_;  // fingers the changes touched lately, searched and enrolled more
    std::unique_ptr<ChildProcess> admin_;    // a sweep or a restore by gbak, in the background
    std::string adminWhat_;
    std::vector<std::pair<Span, std::string>> changeLog_;  // what changed the register, when
    // The server's cycle: its length, which one, the step it waits for, and whether the desks
    // are kept from starting runs until that step is done.
    Clock::duration cycleLength_{};
    int cycle_ = 0;
    CycleStep step_ = CycleStep::CopyAside;
    bool quietWanted_ = false;
    int wholeScans_ = 0;  // runs that scanned every row and answered since the office's changes
    Clock::time_point quietSince_;
    bool restoreReady_ = false;
    fs::path copyFile_, backupFile_, restoredFile_;
    RowCensus olderCensus_;  // the register as the copy and the backup hold it
    // The office's transaction after the copy was taken: its number, the rows it stored anew
    // and those it changed (client and template before), and the stamps of what it wrote.
    struct OfficeBatch {
        std::int64_t transaction = 0;
        std::vector<int> newRows;
        std::vector<std::pair<int, std::string>> changedRows;
        std::set<std::string> stamps;
        std::vector<std::string> fingers;
    };
    OfficeBatch batch_;
    // After a put-back: the fingers of the rows put away and of those stored again in their
    // places, searched and enrolled more than any others until the next copy is taken.
    std::vector<std::string> putBackFingers_;
    std::vector<int> checksAfterPutBack_;  // per desk: runs to come that look for those fingers
};

// ------------------------------------------------------------------ setting up

void Phase::prepareDatabase()
{
    fs::create_directories(folder_);
    if (access_ == "server") {
        const fs::path state = folder_ / "server-state";
        beat("starting the loopback server");
        // The port asked for, or one the system says is free now (the script takes the first
        // free one from there), never a fixed range another server may hold.
        const int port = options_.port ? options_.port : unusedPort();
        const ToolRun started = runTool(
            {"/bin/bash", options_.serverScript.string(), "start", state.string(), std::to_string(port)}, {},
            std::chrono::seconds(120));
        if (!started.succeeded())
            throw std::runtime_error("the loopback server did not start: " + started.errors + started.output);
        server_ = ServerState::read(state);
        databaseFile_ = server_->home / "data" / "SOAK.FDB";
        const std::lock_guard lock(gLockTableLock);
        gLockTable = {server_->home / "lock", databaseFile_};
        gServerState = state;
        database_ = std::make_unique<RegisterDatabase>(
            "127.0.0.1/" + std::to_string(server_->port) + ":" + databaseFile_.string(), server_->account);
    } else {
        databaseFile_ = folder_ / "SOAK.FDB";
        database_ = std::make_unique<RegisterDatabase>(databaseFile_.string(), firebird::Account{"SYSDBA", ""});
        const std::lock_guard lock(gLockTableLock);
        gLockTable = {firebirdHome_.lock, databaseFile_};
    }
    RegisterPlan plan;
    plan.clients = options_.clients;
    plan.readerFingers = options_.readerFingers;
    plan.sharedFingers = options_.sharedFingers;
    plan.seed = seed_;
    beat("making the register");
    const auto madeAt = Clock::now();
    for (const auto& row : database_->make(options_.tools / "ridgemark-testdb", oracle_, plan))
        hold({row.client, row.finger, row.digital, madeAt - 24h, madeAt - 24h, -1, {}});
    database_->names();
    baseline_ = database_->census();
    silent_ = std::make_unique<SilentServer>();
    deadPort_ = unusedPort();
    for (int display = 90; display < 200 && deadDisplay_.empty(); ++display)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(display)) &&
            !fs::exists("/tmp/.X" + std::to_string(display) + "-lock"))
            deadDisplay_ = ":" + std::to_string(display);
    std::cout << "  register: " << options_.clients << " clients, " << baseline_.size() << " stored rows, "
              << holdings_.size() << " of them fingers of the simulated reader (" << byFinger_.size()
              << " fingers)" << std::endl;
}

Phase::~Phase()
{
    // Desks still running are killed as their runs go; the server is the soak's to stop.
    runs_.clear();
    waitingTwin_.reset();
    restart_.reset();
    if (server_)
        stopServer();
}

void Phase::stopServer()
{
    beat("stopping the loopback server");
    const ToolRun stopped = runTool({"/bin/bash", options_.serverScript.string(), "stop", server_->folder.string()}, {},
                                    std::chrono::seconds(120));
    if (!stopped.succeeded())
        std::cout << "  the loopback server did not stop: " << stopped.errors << std::endl;
    server_.reset();
    const std::lock_guard lock(gLockTableLock);
    gServerState.clear();
}

void Phase::hold(Holding holding)
{
    const std::size_t index = holdings_.size();
    if (byFinger_[holding.finger].empty())
        storedFingers_.push_back(holding.finger);
    byFinger_[holding.finger].push_back(index);
    byClient_[holding.client].push_back(index);
    holdings_.push_back(std::move(holding));
}

// ------------------------------------------------------------------ planning jobs

double Phase::typicalSeconds(Job job) const
{
    const auto& seen = job == Job::Insere ? insereSeconds_ : procuraSeconds_;
    return seen.size() < 5 ? 1.5 : percentile(seen, 0.75);
}

void Phase::chooseFilter(Run& run, const std::vector<int>& holders)
{
    const auto& names = database_->names();
    std::string inCodePage;
    const double pick = uniform(0, 1);
    if (pick < 0.05) {
        inCodePage = "";
    } else if (pick < 0.6 || names.size() < 2) {
        inCodePage = "_";
    } else {
        // The beginning of a holder's name (so the filter admits someone who holds the
        // finger) or of anyone's.
        int client = between(1, static_cast<int>(names.size()) - 1);
        if (!holders.empty() && pick < 0.85)
            client = holders[static_cast<std::size_t>(between(0, static_cast<int>(holders.size()) - 1))];
        // A holder that clientes does not hold has no name (and may lie beyond every code there).
        if (!database_->inClientes(client))
            client = between(1, static_cast<int>(names.size()) - 1);
        const std::string& name = names[static_cast<std::size_t>(client)];
        inCodePage = name.substr(0, std::min<std::size_t>(name.size(), static_cast<std::size_t>(between(1, 4))));
        if (inCodePage.empty() || inCodePage.find_first_of("_%") != std::string::npos || !utf8FromCodePage(inCodePage))
            inCodePage = "_";
    }
    run.filterInCodePage = inCodePage;
    run.filter = *utf8FromCodePage(inCodePage);
}

std::unique_ptr<Run> Phase::plan(int desk)
{
    auto run = std::make_unique<Run>();
    run->id = nextRun_++;
    run->desk = desk;
    run->readerSeed = readerSeedOf(run->id);
    // Right after a put-back, each desk's first two runs look for the fingers of the rows put
    // away and of those stored in their places, the finger placed at once and no fault of
    // their own: what a desk's copy of the templates made before the put-back says of those
    // rows shows at once.
    const bool check = static_cast<std::size_t>(desk) < checksAfterPutBack_.size() &&
                       checksAfterPutBack_[static_cast<std::size_t>(desk)] > 0 && !putBackFingers_.empty();
    if (check)
        --checksAfterPutBack_[static_cast<std::size_t>(desk)];
    run->afterPutBack = check;
    const double pick = check ? 1 : uniform(0, 1);
    std::vector<int> holders;
    if (check) {
        const bool enrols = chance(0.3);
        run->job = enrols ? Job::Insere : Job::Procura;
        run->purpose = enrols ? Purpose::StoredFinger : Purpose::SearchStored;
    } else if (pick < 0.22 || storedFingers_.empty()) {
        run->job = Job::Insere;
        run->purpose = Purpose::FreshFinger;
        run->finger = "novo" + std::to_string(seed_) + "x" + std::to_string(nextFreshFinger_++);
    } else if (pick < 0.37) {
        run->job = Job::Insere;
        run->purpose = Purpose::StoredFinger;
    } else if (pick < 0.45) {
        run->job = Job::Insere;
        run->purpose = Purpose::SameFreshFingerAtTwoDesks;
        run->finger = "novo" + std::to_string(seed_) + "x" + std::to_string(nextFreshFinger_++);
    } else if (pick < 0.78) {
        run->job = Job::Procura;
        run->purpose = Purpose::SearchStored;
    } else {
        run->job = Job::Procura;
        run->purpose = Purpose::SearchNeverStored;
        run->finger = "ninguem" + std::to_string(between(1, 1000000));
    }
    // Fingers the register's changes touched lately (deleted, changed, put back, restored,
    // stored by the office) are searched and enrolled 40% of the time, half of it after a
    // put-back those of the rows put away and stored again in their places: a desk's copy of
    // the templates that no longer tells the register's rows right shows there.
    const Holding* gone = nullptr;
    const auto any = [this](const auto& fingers) {
        return fingers[static_cast<std::size_t>(between(0, static_cast<int>(fingers.size()) - 1))];
    };
    if (run->purpose == Purpose::StoredFinger || run->purpose == Purpose::SearchStored) {
        if (!putBackFingers_.empty() && (check || chance(0.2)))
            run->finger = any(putBackFingers_);
        else if (!recentFingers_.empty() && chance(0.25))
            run->finger = any(recentFingers_);
        else
            run->finger = storedFingers_[static_cast<std::size_t>(between(0, static_cast<int>(storedFingers_.size()) - 1))];
        bool held = false;
        for (const auto index : byFinger_[run->finger]) {
            holders.push_back(holdings_[index].client);
            held = held || holdings_[index].present();
            if (!holdings_[index].present())
                gone = &holdings_[index];
        }
        if (held)
            gone = nullptr;
    }
    if (run->job == Job::Insere) {
        run->client = between(1, options_.clients);
        // A finger whose rows are gone is mostly enrolled again for its client, as an office
        // does after deleting a client's fingers by mistake.
        if (gone && gone->client <= options_.clients && chance(0.6))
            run->client = gone->client;
        // Now and then a client the office has not committed to clientes yet.
        else if (run->purpose != Purpose::SameFreshFingerAtTwoDesks && chance(0.05))
            run->client = options_.clients + between(1, 1000);
        run->fingerCode = between(1, 10);
    }
    if (run->purpose == Purpose::SameFreshFingerAtTwoDesks) {
        run->filter = run->filterInCodePage = "_";
    } else {
        chooseFilter(*run, holders);
    }

    const double reader = check ? 1 : uniform(0, 1);
    if (reader < 0.03)
        run->step = Step::Timeout;
    else if (reader < 0.05)
        run->step = Step::Cancel;
    else if (reader < 0.07)
        run->step = Step::OpenFails;
    else if (reader < 0.19)
        run->step = Step::Hand;
    run->closeFails = placesAFinger(run->step) && !check && chance(0.03);
    if (check)
        return run;
    if (run->purpose != Purpose::SameFreshFingerAtTwoDesks && chance(options_.faultShare))
        planFault(*run);
    // Through the server, some runs more reach it through a connection that breaks part of
    // the way through the scan's rows.
    if (server_ && run->fault == Fault::None && run->purpose != Purpose::SameFreshFingerAtTwoDesks &&
        placesAFinger(run->step) && chance(0.15))
        run->fault = Fault::BrokenConnection;
    // In both accesses, some runs more have their scan cancelled by an administrator once
    // it has begun: a reading error on a connection that stays whole.
    else if (run->fault == Fault::None && run->purpose != Purpose::SameFreshFingerAtTwoDesks &&
             placesAFinger(run->step) && chance(0.25))
        run->fault = Fault::CancelledScan;
    return run;
}

void Phase::planFault(Run& run)
{
    // Embedded desks share the engine's lock table in memory: a process that ends while it
    // holds that table (killed, or ended at once by its own signal handling) leaves every
    // other process on the file waiting for ever, which says nothing of the program's answers
    // and stops the soak. So embedded, signals only when asked for.
    const bool signals = access_ != "embedded" || options_.embeddedSignals;
    const double pick = uniform(signals ? 0 : 55, 87);
    if (pick < 30) {
        run.fault = Fault::Kill;
    } else if (pick < 55) {
        run.fault = Fault::Terminate;
    } else if (pick < 65) {
        run.fault = Fault::UnreachableDatabase;
    } else if (pick < 72) {
        run.fault = Fault::SilentServer;
    } else if (pick < 82) {
        run.fault = Fault::UnwritableFolder;
    } else {
        run.fault = Fault::NeverArrives;
        run.step = Step::NeverArrives;
        run.closeFails = false;
    }
    if (run.fault == Fault::Kill || run.fault == Fault::Terminate) {
        run.signalNumber = run.fault == Fault::Kill ? SIGKILL : SIGTERM;
        const double when = uniform(0, 1);
        run.moment = when < 0.25 ? Moment::WaitingForFinger
                     : when < 0.55 ? Moment::Scanning
                     : when < 0.75 ? Moment::AfterTheScan
                                   : Moment::Any;
        if (run.moment == Moment::WaitingForFinger) {
            run.step = Step::Hand;
        } else if (run.moment != Moment::Any && !placesAFinger(run.step)) {
            run.step = Step::Finger;
        }
    }
}

void Phase::start(Run& run)
{
    const fs::path desk = prepareTheDesk(run);
    locateTheDatabase(run, desk);
    const std::vector<std::string> variables = environmentOf(run, desk, readerStep(run));
    chooseTheWords(run);
    prepareWhatLiesThere(run);
    launch(run, desk, variables);
    scheduleTheMoments(run);
    countTheFaults(run);
}

fs::path Phase::prepareTheDesk(Run& run)
{
    const fs::path desk = folder_ / ("desk" + std::to_string(run.desk));
    const std::string id = std::to_string(run.id);
    run.deskFolder = desk;
    run.folder = desk / "saida";
    run.resultFile = run.folder / "resultado.txt";
    run.imageFile = run.folder / "dedo.jpg";
    run.report = desk / "outcome.txt";
    run.record = desk / ("messages-" + id + ".log");
    run.standardError = desk / ("stderr-" + id + ".txt");
    run.handFolder = desk / ("hand-" + id);
    fs::create_directories(run.folder);
    fs::create_directories(desk / "windows");
    fs::create_directories(desk / "no-settings");
    return desk;
}

void Phase::locateTheDatabase(Run& run, const fs::path& desk)
{
    // Where this run's database is, as the office's SYS_INFO.INI names it.
    switch (run.fault) {
    case Fault::UnreachableDatabase:
        run.location = server_ ? "127.0.0.1/" + std::to_string(deadPort_) + ":" + databaseFile_.string()
                               : (folder_ / "AUSENTE.FDB").string();
        break;
    case Fault::SilentServer:
        run.location = "127.0.0.1/" + std::to_string(silent_->port()) + ":" + databaseFile_.string();
        break;
    case Fault::BrokenConnection:
        // Until a whole scan has been measured through such a connection, it is not cut.
        run.cutAfter = scanBytes_ == 0 ? std::numeric_limits<long long>::max()
                                       : static_cast<long long>(uniform(0.02, 0.95) * static_cast<double>(scanBytes_));
        run.proxy = std::make_unique<BreakingProxy>(server_->port, run.cutAfter);
        run.location = "127.0.0.1/" + std::to_string(run.proxy->port()) + ":" + databaseFile_.string();
        break;
    default:
        run.location = database_->location();
    }
    writeFile(desk / "SYS_INFO.INI", "BASE DE DADOS:" + run.location + "\r\n");
}

std::string Phase::readerStep(const Run& run) const
{
    std::string step;
    switch (run.step) {
    case Step::Finger: step = run.finger; break;
    case Step::Hand:
    case Step::NeverArrives: step = "hand"; break;
    case Step::Timeout: step = "timeout"; break;
    case Step::Cancel: step = "cancel"; break;
    case Step::OpenFails: step = "open-fail"; break;
    }
    if (run.closeFails)
        step += "+close-fail";
    return step;
}

std::vector<std::string> Phase::environmentOf(Run& run, const fs::path& desk, const std::string& step)
{
    if (lockHeldUntil_ && run.job == Job::Insere) {
        run.shortLockWait = true;
        run.lockTimeout = 1;
    }
    const firebird::Account& account = database_->account();
    const bool ownCopy = perDeskCopies(Clock::now());
    if (server_)
        countChange(ownCopy ? "runs with a desk's own copy" : "runs with the copy the desks share");
    std::vector<std::string> variables = {
        "RIDGEMARK_READER_SCRIPT=" + step,
        "RIDGEMARK_READER_SEED=" + std::to_string(run.readerSeed),
        "RIDGEMARK_MESSAGES=record:" + run.record.string(),
        "RIDGEMARK_OUTCOME=" + run.report.string(),
        "RIDGEMARK_USER_NAME=" + account.user,
        "RIDGEMARK_PASSWORD=" + account.password,
        "RIDGEMARK_SYSTEM_FOLDER=" + (desk / "windows").string(),
        "RIDGEMARK_LOCK_TIMEOUT=" + std::to_string(run.lockTimeout),
        "RIDGEMARK_CONNECT_TIMEOUT=" + std::string(run.fault == Fault::SilentServer ? "2" : "30"),
        "XDG_CONFIG_HOME=" + (desk / "no-settings").string(),
        // The desks of an access share one cache folder, as one user's sessions on a terminal
        // server do: their copies of the templates race each other, and none is left behind in
        // the user's own cache when the soak's files go. For part of the run each desk has a
        // cache of its own instead.
        "XDG_CACHE_HOME=" + (ownCopy ? folder_ / ("cache-desk" + std::to_string(run.desk)) : folder_ / "cache").string(),
        "FIREBIRD=" + firebirdHome_.root.string(),
        "FIREBIRD_LOCK=" + firebirdHome_.lock.string(),
    };
    if (run.step == Step::Hand || run.step == Step::NeverArrives) {
        fs::create_directories(run.handFolder);
        variables.push_back("RIDGEMARK_READER_HAND=" + run.handFolder.string());
    }
    // The last desk's display cannot be used: an X display nobody answers at, and for about
    // half its runs (the even-numbered; all with --failing-platform) a Qt platform asked for by
    // name that cannot start there.
    if (run.desk == options_.desks - 1 && !deadDisplay_.empty()) {
        variables.push_back("DISPLAY=" + deadDisplay_);
        const bool failingPlatform = options_.failingPlatform || run.id % 2 == 0;
        if (failingPlatform)
            variables.push_back("QT_QPA_PLATFORM=xcb");
        countFault(failingPlatform ? "desk whose Qt platform cannot start" : "desk whose X display does not answer");
    }
    for (const auto& variable : variables)
        run.shownEnvironment.push_back(variable.rfind("RIDGEMARK_PASSWORD=", 0) == 0 && !account.password.empty()
                                           ? "RIDGEMARK_PASSWORD=(the server's test password)"
                                           : variable);
    return variables;
}

void Phase::chooseTheWords(Run& run)
{
    // The office writes client codes with leading zeros at times, and an 8-bit office system
    // passes the filter in its code page.
    run.clientWord = std::string(chance(0.2) ? static_cast<std::size_t>(between(1, 3)) : 0, '0') + std::to_string(run.client);
    run.filterWord = chance(0.4) ? run.filterInCodePage : run.filter;
    if (run.job == Job::Insere)
        run.arguments = {"INSERE", run.clientWord, std::to_string(run.fingerCode), run.filterWord,
                         run.resultFile.string(), run.imageFile.string()};
    else
        run.arguments = {"PROCURA", run.filterWord, run.resultFile.string()};
    if (run.filterWord != run.filter)
        countFault("name filter in the code page, not UTF-8");
    if (run.job == Job::Insere && run.clientWord != std::to_string(run.client))
        countFault("client code with leading zeros");
    if (run.job == Job::Insere && !database_->inClientes(run.client))
        countFault("client missing from clientes");
}

void Phase::prepareWhatLiesThere(Run& run)
{
    if (run.fault == Fault::UnwritableFolder) {
        // A folder nobody can write to, with nothing in it: an earlier result there that
        // cannot be deleted is a case of its own (the run says so and ends with status 1).
        std::error_code ignored;
        fs::remove(run.resultFile, ignored);
        fs::remove(run.imageFile, ignored);
        run.unwritable = std::make_unique<testing::Unwritable>(run.folder);
        if (!run.unwritable->held()) {
            run.unwritable.reset();
            run.fault = Fault::None;
        }
    } else if (chance(0.3)) {
        plantEarlierAnswers(run);
    }
    run.resultBefore = stateOf(run.resultFile);
    run.reportBefore = stateOf(run.report);
    run.imageBefore = stateOf(run.imageFile);
}

void Phase::launch(Run& run, const fs::path& desk, const std::vector<std::string>& variables)
{
    const std::string id = std::to_string(run.id);
    ProcessStart processStart;
    processStart.program = options_.program;
    processStart.arguments = run.arguments;
    processStart.workingFolder = desk;
    processStart.environment = environmentWith(
        variables, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "RIDGEMARK_CONFIG", "RIDGEMARK_DATABASE",
                    "RIDGEMARK_READER_HAND", "RIDGEMARK_ALIASES", "RIDGEMARK_CODE_PAGE", "RIDGEMARK_CLIENT_LIBRARY"});
    processStart.standardOutput = desk / ("stdout-" + id + ".txt");
    processStart.standardError = run.standardError;
    run.process = std::make_unique<ChildProcess>(processStart);
    run.start = run.process->started();
}

void Phase::scheduleTheMoments(Run& run)
{
    const auto now = run.start;
    if (run.step == Step::Hand) {
        // The person puts the finger on a while after the reader asks; a kill meant for the
        // wait comes first.
        run.placeFingerAt = now + seconds(run.moment == Moment::WaitingForFinger ? 3.0 : uniform(0.1, 1.5));
    }
    if (run.signalNumber) {
        switch (run.moment) {
        case Moment::WaitingForFinger: run.signalAt = now + seconds(uniform(0.05, 2.5)); break;
        case Moment::Scanning: run.signalAfterScan = seconds(uniform(0, 0.15)); break;
        case Moment::AfterTheScan: run.signalAfterScan = seconds(uniform(0.1, 1.0)); break;
        case Moment::Any: run.signalAt = now + seconds(uniform(0, typicalSeconds(run.job))); break;
        }
    }
}

void Phase::countTheFaults(const Run& run)
{
    switch (run.fault) {
    case Fault::UnreachableDatabase: countFault(server_ ? "unreachable server" : "database file missing"); break;
    case Fault::SilentServer: countFault("server that never answers"); break;
    case Fault::UnwritableFolder: countFault("result folder that cannot be written"); break;
    case Fault::NeverArrives: countFault("finger that never arrives"); break;
    case Fault::BrokenConnection: countFault("connection that breaks part of the way through the scan"); break;
    case Fault::CancelledScan: countFault("scan cancelled once begun (MON$STATEMENTS)"); break;
    default: break;
    }
    if (run.shortLockWait)
        countFault("short lock wait while the table is held");
    switch (run.step) {
    case Step::Timeout: countFault("reader: time-out at once"); break;
    case Step::Cancel: countFault("reader: cancelled"); break;
    case Step::OpenFails: countFault("reader: fails to open"); break;
    default: break;
    }
    if (run.closeFails)
        countFault("reader: fails to close");
}

// What an earlier run of the office left at the desk's paths, as plausible as a real one:
// another client's code or a failed enrolment's reason in the result file, its line in the
// outcome report, an old picture at the image path. Regular files the run may read, all
// written a while ago.
void Phase::plantEarlierAnswers(Run& run)
{
    const std::string code = std::to_string(between(1, options_.clients));
    const double pick = uniform(0, 1);
    std::string result, report;
    if (pick < 0.5) {
        result = code + "\r\n";
        report = "found " + code + "\n";
    } else if (pick < 0.7) {
        result = kEnrolmentFailures.begin()->second + "\r\n";
        report = "enrolment-failed " + kEnrolmentFailures.begin()->first + "\n";
    } else {
        report = (pick < 0.85 ? "duplicate " + code : std::string("stored")) + "\n";
    }
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    const auto plant = [&](const fs::path& file, const std::string& bytes) {
        writeFile(file, bytes);
        fs::last_write_time(file, longAgo);
    };
    if (!result.empty())
        plant(run.resultFile, result);
    plant(run.report, report);
    plant(run.imageFile, grayJpeg(static_cast<unsigned>(between(0, 255))));
    run.plantedEarlierAnswers = true;
    countFault("earlier answers planted at the desk's paths");
}

void Phase::startJobs()
{
    for (int desk = 0; desk < options_.desks; ++desk) {
        if (busyDesks_[static_cast<std::size_t>(desk)] || desk == waitingDesk_)
            continue;
        if (waitingTwin_) {
            // Two desks enrol the same new finger at the same moment, under two clients: the
            // first waited for this one to be free.
            auto first = std::move(waitingTwin_);
            const int firstDesk = waitingDesk_;
            waitingDesk_ = -1;
            auto twin = std::make_unique<Run>();
            twin->id = nextRun_++;
            twin->desk = desk;
            twin->job = Job::Insere;
            twin->purpose = first->purpose;
            twin->finger = first->finger;
            twin->filter = twin->filterInCodePage = "_";
            twin->client = between(1, options_.clients);
            while (twin->client == first->client)
                twin->client = between(1, options_.clients);
            twin->fingerCode = between(1, 10);
            twin->readerSeed = readerSeedOf(twin->id);
            start(*first);
            start(*twin);
            countFault("two desks enrol one new finger at once");
            busyDesks_[static_cast<std::size_t>(firstDesk)] = first.get();
            busyDesks_[static_cast<std::size_t>(desk)] = twin.get();
            runs_.push_back(std::move(first));
            runs_.push_back(std::move(twin));
            continue;
        }
        auto run = plan(desk);
        if (run->purpose == Purpose::SameFreshFingerAtTwoDesks) {
            waitingTwin_ = std::move(run);
            waitingDesk_ = desk;
            continue;
        }
        start(*run);
        busyDesks_[static_cast<std::size_t>(desk)] = run.get();
        runs_.push_back(std::move(run));
    }
}

// ------------------------------------------------------------------ while runs go

void Phase::sendSignal(Run& run, Clock::time_point now)
{
    // A termination signal is sent only once the program holds it blocked, as it does from
    // its first line: before that the system's default action would end it, as it ends any
    // program, and that says nothing about this one.
    if (run.signalNumber == SIGTERM && !run.process->blocks(SIGTERM))
        return;
    run.signalSent = true;
    run.signalSentAt = now;
    // A program that has loaded the reader's library has read its settings and made its main
    // window, and so has deleted what an earlier run left at its result file and report.
    run.readerLoadedBeforeSignal =
        fileBytes("/proc/" + std::to_string(run.process->pid()) + "/maps").value_or("").find("libNBioBSP") !=
        std::string::npos;
    run.signalLanded = run.process->signal(run.signalNumber);
    countFault(std::string(run.signalNumber == SIGKILL ? "SIGKILL " : "SIGTERM ") + nameOf(run.moment), run.signalLanded);
}

void Phase::watch(Run& run, Clock::time_point now)
{
    if (!run.process->running())
        return;
    if (run.process->poll()) {
        run.end = run.process->ended();
        return;
    }
    if (run.placeFingerAt && now >= *run.placeFingerAt) {
        run.placeFingerAt.reset();
        writeFile(run.handFolder / run.finger, "");
    }
    if (run.signalNumber && !run.signalSent) {
        if (run.signalAt && now >= *run.signalAt) {
            sendSignal(run, now);
        } else if (run.signalAfterScan) {
            // The scan has begun when the program first processes window messages after
            // showing the progress window.
            const auto log = fileBytes(run.record).value_or("");
            if (log.find("process\t") != std::string::npos) {
                run.signalAt = now + *run.signalAfterScan;
                run.signalAfterScan.reset();
            }
        }
    }
    if (run.fault == Fault::CancelledScan && !run.cancelSent &&
        fileBytes(run.record).value_or("").find("process\t") != std::string::npos) {
        run.cancelSent = true;
        try {
            run.statementsCancelled = database_->cancelStatementsOf(run.process->pid());
        } catch (const firebird::Error&) {
            // The server restarts: this run's scan goes on.
        }
    }
    if (run.signalSent && run.signalNumber == SIGTERM && !run.signalUnanswered && now - run.signalSentAt > 20s) {
        run.signalUnanswered = true;
        run.process->signal(SIGKILL);
    }
    if (!run.hung && now - run.start > options_.runBound) {
        run.hung = true;
        run.process->signal(SIGKILL);
    }
}

void Phase::globalFaults(Clock::time_point now)
{
    // The server restarts: killed at once, as a crash ends it, and started again on its port.
    if (server_) {
        if (restart_ && restart_->poll()) {
            if (!restart_->end().exited || restart_->end().status != 0)
                throw std::runtime_error("the loopback server did not restart: " +
                                         fileBytes(server_->folder / "restart.log").value_or(""));
            restarts_.back().end = now + 2s;
            restart_.reset();
        }
        // Every other restart is aimed at a search that has begun its scan, if one does
        // within 5 s: a reading error half-way through the rows must never read as nobody.
        // None while the desks are kept quiet for a change of the register, or while a sweep or
        // a restore works on it.
        bool due = !restart_ && now >= nextRestart_ && !quietWanted_ && !adminRunning();
        if (due && aimRestartAtScan_ && now < nextRestart_ + 5s) {
            due = std::any_of(runs_.begin(), runs_.end(), [](const std::unique_ptr<Run>& run) {
                return run->job == Job::Procura && run->fault == Fault::None && run->process->running() &&
                       fileBytes(run->record).value_or("").find("process\t") != std::string::npos;
            });
        }
        if (due) {
            aimRestartAtScan_ = !aimRestartAtScan_;
            ProcessStart restart;
            restart.program = "/bin/bash";
            restart.arguments = {options_.serverScript.string(), "restart", server_->folder.string()};
            restart.environment = environmentWith({});
            restart.standardOutput = server_->folder / "restart.log";
            restart.standardError = server_->folder / "restart.log";
            restart_ = std::make_unique<ChildProcess>(restart);
            restarts_.push_back({now});
            nextRestart_ = now + seconds(uniform(10, 25));
            countFault("server restart (killed, started again)");
        }
    }
    // The table held as an enrolment holds it, for longer than a short lock wait.
    if (lockHeldUntil_ && now >= *lockHeldUntil_) {
        database_->release();
        lockHolds_.back().end = Clock::now();
        lockHeldUntil_.reset();
    }
    if (quietWanted_)
        lockWantedSince_.reset();
    if (!lockHeldUntil_ && !lockWantedSince_ && now >= nextLockHold_ && !restart_ && !quietWanted_) {
        lockWantedSince_ = now;
        nextLockHold_ = now + seconds(uniform(8, 20));
    }
    if (lockWantedSince_) {
        if (database_->reserve()) {
            lockHolds_.push_back({Clock::now()});
            lockHeldUntil_ = now + 3s;
            lockWantedSince_.reset();
            countFault("table held by another writer for 3 s");
        } else if (now - *lockWantedSince_ > 5s) {
            lockWantedSince_.reset();
        }
    }
    silent_->accept();
}

// ------------------------------------------------------------------ after a run

bool Phase::resolve(Run& run)
{
    if (run.resolved)
        return true;
    if (!run.filesRead) {
        run.filesRead = true;
        run.unwritable.reset();
        if (run.proxy) {
            run.connectionCut = run.proxy->cut();
            // What a whole scan takes, learnt from the connections that were not cut.
            if (!run.connectionCut)
                scanBytes_ = std::max(scanBytes_, run.proxy->fromServer());
            run.proxy.reset();
        }
        const FileState report = stateOf(run.report);
        const FileState result = stateOf(run.resultFile);
        const FileState image = stateOf(run.imageFile);
        // What lay there before the run is not its answer: it is judged apart.
        run.earlierReportLeft = report.sameAs(run.reportBefore);
        run.earlierResultLeft = result.sameAs(run.resultBefore);
        if (!run.earlierReportLeft)
            run.reportBytes = report.bytes;
        if (!run.earlierResultLeft)
            run.resultBytes = result.bytes;
        run.imageWritten = image.present() && !image.sameAs(run.imageBefore);
        if (run.imageWritten)
            run.imageBytes = image.bytes;
        run.errors = fileBytes(run.standardError).value_or("");
        run.messages = fileBytes(run.record).value_or("");
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(run.folder, ignored)) {
            const std::string name = entry.path().filename().string();
            // The result path's lock is left only by a run killed with SIGKILL; the next run of
            // the path takes it and removes it.
            if (name != run.resultFile.filename().string() && name != run.imageFile.filename().string()
                && name != "." + run.resultFile.filename().string() + ".ridgemark-lock")
                run.leftovers.push_back(name);
        }
    }
    if (run.job == Job::Insere && placesAFinger(run.step)) {
        if (run.predicted.empty())
            run.predicted = oracle_.enrolment(run.finger, run.readerSeed, fingerNumberOf(run.fingerCode));
        try {
            run.ownRows.clear();
            for (auto& row : database_->rowsOf(run.client))
                if (row.digital == run.predicted)
                    run.ownRows.push_back(std::move(row));
        } catch (const firebird::Error& error) {
            if (error.connectionLost())
                return false;  // the server restarts: look again in a moment
            throw;
        }
        // The row is in the model from now on: a run judged later may have seen it, even
        // one that began before this one (and is judged first).
        if (run.job == Job::Insere)
            enrolments_.push_back({run.id, {run.start, run.end}});
        if (!run.ownRows.empty()) {
            hold({run.client, run.finger, run.predicted, run.start, run.end, run.id, run.filterInCodePage,
                  evidence(run)});
            baseline_.emplace(run.client, run.ownRows.front().digest);
        }
    }
    run.resolved = true;
    return true;
}

void Phase::judgeWhatCan()
{
    // A run is judged once every run that began before it ended has ended and is known:
    // only then is every row it may have seen in the model.
    for (auto& run : runs_) {
        if (run->judged)
            continue;
        if (run->process->running() || !run->resolved)
            break;
        bool ready = true;
        for (const auto& other : runs_) {
            if (other->start >= run->end)
                break;
            if (other->process->running() || !other->resolved) {
                ready = false;
                break;
            }
        }
        if (!ready)
            break;
        judge(*run);
        run->judged = true;
        ++judgedRuns_;
    }
    while (!runs_.empty() && runs_.front()->judged)
        runs_.pop_front();
}

Phase::Holders Phase::holdersOf(const std::string& finger, const std::vector<bool>& admitted, const Run& run) const
{
    Holders holders;
    const auto found = byFinger_.find(finger);
    if (found == byFinger_.end())
        return holders;
    for (const auto index : found->second) {
        const Holding& holding = holdings_[index];
        if (holding.run == run.id || static_cast<std::size_t>(holding.client) >= admitted.size() ||
            !admitted[static_cast<std::size_t>(holding.client)])
            continue;
        // Surely seen: stored before the run began and not gone before it ended; possibly:
        // stored before it ended and not surely gone before it began.
        if (holding.latest < run.start && holding.goneEarliest >= run.end)
            holders.surely.push_back(&holding);
        if (holding.earliest < run.end && holding.goneLatest > run.start)
            holders.possibly.push_back(&holding);
    }
    return holders;
}

const std::string& Phase::probeOf(Run& run)
{
    if (run.predicted.empty())
        run.predicted = run.job == Job::Insere
                            ? oracle_.enrolment(run.finger, run.readerSeed, fingerNumberOf(run.fingerCode))
                            : oracle_.capture(run.finger, run.readerSeed);
    return run.predicted;
}

// found <code> or duplicate <code>: that client holds the finger (or the matcher takes one
// of its rows for it), and no client lower in code order that the filter admits held it
// when the run began.
void Phase::checkAnswer(Run& run, const std::string& answeredCode, const char* what)
{
    int code = 0;
    try {
        std::size_t used = 0;
        code = std::stoi(answeredCode, &used);
        if (used != answeredCode.size())
            throw std::invalid_argument(answeredCode);
    } catch (const std::exception&) {
        violation(&run, "answer is a client code", std::string(what) + " \"" + answeredCode + "\" is not a client code");
        return;
    }
    const auto& admitted = database_->admitted(run.filterInCodePage);
    if (code <= 0 || static_cast<std::size_t>(code) >= admitted.size() || !admitted[static_cast<std::size_t>(code)]) {
        violation(&run, "answer among the clients the filter admits",
                  std::string(what) + " " + answeredCode + ": the filter \"" + run.filter + "\" does not admit client " +
                      answeredCode);
        return;
    }
    const Holders holders = holdersOf(run.finger, admitted, run);
    bool holds = false;
    for (const Holding* holding : holders.possibly)
        holds = holds || holding->client == code;
    if (!holds) {
        // The matcher may take another finger's row for this one: the program is right to
        // answer what the matcher says, so ask the matcher about that client's rows.
        bool matched = false;
        if (const auto rows = byClient_.find(code); rows != byClient_.end())
            for (const auto index : rows->second) {
                const Holding& holding = holdings_[index];
                if (holding.run != run.id && holding.earliest < run.end && holding.goneLatest > run.start &&
                    oracle_.matches(probeOf(run), holding.digital))
                    matched = true;
            }
        if (!matched) {
            std::ostringstream detail;
            detail << what << " " << code << ", but client " << code << " held no row of the finger " << run.finger
                   << " (nor one the matcher takes for it)";
            violation(&run, "the client named holds the finger", detail.str());
            return;
        }
        note("answers the matcher gives for another finger's row");
    }
    for (const Holding* holding : holders.surely) {
        if (holding->client >= code)
            continue;
        if (oracle_.matches(probeOf(run), holding->digital)) {
            std::ostringstream detail;
            detail << what << " " << code << ", but client " << holding->client
                   << ", lower in code order and admitted by the filter, held the finger " << run.finger
                   << " before the run began";
            violation(&run, "the first holder in code order", detail.str());
            return;
        }
        note("holders the matcher misses (not the program's)");
    }
}

// not-found, or a stored finger: nobody the filter admits held the finger when the run began.
void Phase::checkNobodyHolds(Run& run, const char* what)
{
    const auto& admitted = database_->admitted(run.filterInCodePage);
    for (const Holding* holding : holdersOf(run.finger, admitted, run).surely) {
        if (oracle_.matches(probeOf(run), holding->digital)) {
            std::ostringstream detail;
            detail << what << ", but client " << holding->client << ", admitted by the filter \"" << run.filter
                   << "\", held the finger " << run.finger << " before the run began";
            violation(&run, run.job == Job::Insere ? "no finger stored twice" : "not-found only when nobody holds it",
                      detail.str());
            return;
        }
        note("holders the matcher misses (not the program's)");
    }
}

// ------------------------------------------------------------------ the soak's record of its faults

double Phase::overlapSeconds(const Run& run, const Span& span)
{
    const auto begin = std::max(run.start, span.begin);
    const auto end = std::min(run.end, span.end);
    return end > begin ? std::chrono::duration<double>(end - begin).count() : 0;
}

bool Phase::overlapsRestart(const Run& run) const
{
    return std::any_of(restarts_.begin(), restarts_.end(),
                       [&](const Span& span) { return run.start < span.end && run.end > span.begin; });
}

double Phase::officeOverlap(const Run& run) const
{
    double held = 0;
    for (const Span& span : officeWrites_)
        held += overlapSeconds(run, span);
    return held;
}

double Phase::lockHoldOverlap(const Run& run) const
{
    double held = 0;
    for (const Span& span : lockHolds_)
        held += overlapSeconds(run, span);
    return held;
}

// The longest time another enrolment ran beside this one. An enrolment holds the table from
// before its scan to its commit, within its run: this bounds that hold from above.
double Phase::enrolmentOverlap(const Run& run) const
{
    double longest = 0;
    for (const auto& [id, span] : enrolments_)
        if (id != run.id)
            longest = std::max(longest, overlapSeconds(run, span));
    return longest;
}

// The result file and the report after a run are this run's or absent: a program that
// leaves what was there before lets the office read another search's answer as this one's.
// A run killed before it had loaded the reader (so perhaps before it read its settings) may
// not have come to delete them.
void Phase::checkEarlierAnswers(Run& run)
{
    const bool killedEarly = !run.process->end().exited && run.signalSent && !run.readerLoadedBeforeSignal;
    const auto judgeLeft = [&](bool left, const FileState& before, const char* what) {
        if (!left)
            return;
        if (killedEarly) {
            note("earlier answers left by a run killed before it loaded the reader");
            return;
        }
        violation(&run, "an earlier answer never stands as this run's",
                  std::string(what) + " is still the one there before the run, holding " + escaped(*before.bytes));
    };
    judgeLeft(run.earlierResultLeft, run.resultBefore, "the result file");
    judgeLeft(run.earlierReportLeft, run.reportBefore, "the outcome report");
}

// stored and duplicate: the enrolment wrote its JPEG at the image path, whole. A failed
// enrolment and a search make none. A killed or failed enrolment's JPEG, if it wrote one,
// is whole.
void Phase::checkPicture(Run& run, const std::string& word, bool fingerPlaced)
{
    const std::string before = run.imageBefore.present() ? "the picture that lay there before the run" : "nothing";
    if (run.job == Job::Procura) {
        if (run.imageWritten)
            violation(&run, "a search or a failed enrolment makes no picture", "the image path holds a new file");
        return;
    }
    if (word == "enrolment-failed" || !fingerPlaced) {
        if (run.imageWritten)
            violation(&run, "a search or a failed enrolment makes no picture",
                      "\"" + word + "\" and a new file at the image path");
        return;
    }
    if ((word == "stored" || word == "duplicate") && !run.imageWritten) {
        violation(&run, "an enrolment leaves its own picture", word + ", but the image path holds " + before);
        return;
    }
    if (run.imageBytes)
        if (const std::string fault = jpegFault(*run.imageBytes); !fault.empty())
            violation(&run, "an enrolment leaves its own picture", "the JPEG at the image path does not decode: " + fault);
}

void Phase::checkStoredRow(Run& run, const RegisterDatabase::StoredRow& row)
{
    if (!row.image) {
        if (run.imageBytes)
            violation(&run, "a stored row is whole", "the row has no image though the JPEG was written");
    } else {
        if (const std::string fault = jpegFault(*row.image); !fault.empty())
            violation(&run, "a stored row is whole", "the stored image does not decode: " + fault);
        if (!run.imageBytes)
            violation(&run, "a stored row is whole", "the row has an image, but the run wrote no JPEG at its image path");
        else if (*row.image != *run.imageBytes)
            violation(&run, "a stored row is whole", "the stored image is not the JPEG the run wrote");
    }
}

RunFacts Phase::factsOf(const Run& run) const
{
    RunFacts facts;
    const ProcessEnd& end = run.process->end();
    facts.killedByUs = end.signal == SIGKILL && (run.signalNumber == SIGKILL || run.hung || run.signalUnanswered);
    facts.took = std::chrono::duration<double>(run.end - run.start).count();
    if (run.reportBytes) {
        const std::string& bytes = *run.reportBytes;
        const bool oneLine = bytes.size() >= 2 && bytes.back() == '\n' &&
                             bytes.find('\n') == bytes.size() - 1 &&
                             std::all_of(bytes.begin(), bytes.end() - 1, [](char c) { return c >= 0x20 && c < 0x7F; });
        if (oneLine)
            facts.line = bytes.substr(0, bytes.size() - 1);
    }
    const std::optional<std::string>& line = facts.line;
    facts.word = line ? line->substr(0, line->find(' ')) : std::string();
    facts.detail = line && line->find(' ') != std::string::npos ? line->substr(line->find(' ') + 1) : "";
    facts.signalled = run.signalSent && run.signalLanded;
    facts.outcomeName = line ? facts.word : (end.exited ? "no report" : "killed, no report");
    // A run ends with an error, or with a conflict (another desk's change in the way) that
    // the office may call again for: neither is an answer.
    facts.failed = facts.word == "error" || facts.word == "conflict";
    if (facts.word == "conflict")
        facts.outcomeName = "conflict (a lock wait ran out)";
    else if (facts.word == "error")
        facts.outcomeName = "error (other)";
    else if (facts.word == "stored" && !facts.detail.empty())
        facts.outcomeName = "stored " + facts.detail;
    facts.definite = line && (facts.word == "stored" || facts.word == "duplicate" || facts.word == "found" ||
                              facts.word == "not-found");
    // What the soak's own record says touched this run.
    facts.fingerPlaced = placesAFinger(run.step);
    facts.restarted = server_ && overlapsRestart(run);
    facts.tableHeld = lockHoldOverlap(run);
    facts.untouched = run.fault == Fault::None && !facts.signalled && !facts.restarted && facts.tableHeld == 0;
    return facts;
}

void Phase::judge(Run& run)
{
    RunFacts facts = factsOf(run);
    // The invariants, in this order: the floor on definite answers counts a run only when
    // nothing before it found the run wrong already.
    static constexpr void (Phase::*kInvariants[])(Run&, RunFacts&) = {
        &Phase::checkHowItEnded,       &Phase::checkEarlierAnswersOf, &Phase::checkTheReport,
        &Phase::checkNoLeftovers,      &Phase::checkTheResultFile,    &Phase::checkTheOutcomeAgainstItsFaults,
        &Phase::checkTheFloor,         &Phase::checkTheAnswer,        &Phase::checkThePicture,
        &Phase::checkTheEnrolmentsRows,
    };
    count(run, facts);
    for (const auto invariant : kInvariants)
        (this->*invariant)(run, facts);
    if (!options_.keep && run.violations == 0) {
        // The desk's result file, image and report stay for its next run, as at an office.
        std::error_code ignored;
        fs::remove_all(run.handFolder, ignored);
        for (const auto& file : {run.record, run.standardError,
                                 run.deskFolder / ("stdout-" + std::to_string(run.id) + ".txt")})
            fs::remove(file, ignored);
    }
}

void Phase::count(const Run& run, const RunFacts& facts)
{
    const ProcessEnd& end = run.process->end();
    ++tally_.runs[std::string(nameOf(run.job)) + " " + facts.outcomeName][access_];
    if (run.afterPutBack)
        note(std::string("first runs after a put-back: ") + nameOf(run.job) + " " + facts.outcomeName);
    if (run.fault == Fault::CancelledScan)
        note(std::string("scans ") + (run.statementsCancelled > 0 ? "cancelled" : "not cancelled (ended first)") + ": " +
             nameOf(run.job) + " " + facts.outcomeName);
    if (run.fault == Fault::BrokenConnection)
        note(std::string("connections ") + (run.connectionCut ? "broken" : "not broken (measured)") + ": " + nameOf(run.job) +
             " " + facts.outcomeName);
    if (end.exited)
        (run.job == Job::Insere ? insereSeconds_ : procuraSeconds_).push_back(facts.took);
    if (end.exited && facts.untouched && facts.fingerPlaced)
        tally_.seconds[nameOf(run.job)][access_].push_back(facts.took);
    if (facts.definite && (run.filterInCodePage.empty() || run.filterInCodePage == "_"))
        ++wholeScans_;
}

void Phase::checkHowItEnded(Run& run, RunFacts& facts)
{
    const ProcessEnd& end = run.process->end();
    if (run.hung)
        violation(&run, "no run outlives its bound",
                  "still running after " + std::to_string(options_.runBound.count()) + " s; killed");
    if (run.signalUnanswered)
        violation(&run, "a signal ends the run", "SIGTERM went unanswered for 20 s; killed");
    if (end.signal && !facts.killedByUs)
        violation(&run, "the run ends by itself", "the program ended by " + signalName(end.signal));
    for (const char* sanitizer : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        if (run.errors.find(sanitizer) != std::string::npos)
            violation(&run, "no sanitizer report", std::string("the error stream holds \"") + sanitizer + "\"");
}

void Phase::checkEarlierAnswersOf(Run& run, RunFacts&)
{
    // What an earlier run left at the desk's result file and report is never this run's.
    checkEarlierAnswers(run);
}

void Phase::checkTheReport(Run& run, RunFacts& facts)
{
    const ProcessEnd& end = run.process->end();
    if (run.reportBytes && !facts.line)
        violation(&run, "the outcome report is one line", "the report holds " + escaped(*run.reportBytes));
    else if (!run.reportBytes && end.exited)
        violation(&run, "every run reports its outcome", "no outcome report");
    if (!facts.line)
        return;
    const std::string& line = *facts.line;
    const std::string& word = facts.word;
    const std::string& detail = facts.detail;
    const auto known = kOutcomeWords.find(word);
    if (known == kOutcomeWords.end()) {
        violation(&run, "outcomes are the documented ones", "\"" + line + "\" is no outcome of the table");
        return;
    }
    const OutcomeWord& outcome = known->second;
    if (!(run.job == Job::Insere ? outcome.insere : outcome.procura))
        violation(&run, "outcomes are the documented ones", "\"" + word + "\" is no outcome of " + nameOf(run.job));
    if (end.exited && end.status != outcome.status)
        violation(&run, "status and outcome agree",
                  "\"" + line + "\" goes with exit status " + std::to_string(outcome.status) + ", not " +
                      std::to_string(end.status));
    if (word == "setup-failed")
        violation(&run, "the reader and database set up", line);
    if (word == "stored" && !detail.empty() && detail != "not-in-clientes")
        violation(&run, "outcomes are the documented ones", "\"" + line + "\": stored takes no word but not-in-clientes");
    else if (word == "stored" && (detail == "not-in-clientes") == database_->inClientes(run.client))
        violation(&run, "stored says whether clientes holds the client",
                  "\"" + line + "\", but clientes " + (database_->inClientes(run.client) ? "holds" : "lacks") +
                      " client " + std::to_string(run.client));
    // After a signal: interrupted, maybe-stored, or the answer settled before it came.
    if ((word == "interrupted" || word == "maybe-stored") && !facts.signalled)
        violation(&run, "interrupted only by a signal", "\"" + line + "\" but no signal was sent");
}

void Phase::checkNoLeftovers(Run& run, RunFacts&)
{
    // Files beside the result and the image.
    if (run.leftovers.empty())
        return;
    std::string names;
    for (const auto& name : run.leftovers)
        names += (names.empty() ? "" : ", ") + name;
    violation(&run, "no temporary file is left", "the run's folder holds " + names);
}

void Phase::checkTheResultFile(Run& run, RunFacts& facts)
{
    // The result file goes with the outcome.
    const std::string& word = facts.word;
    const std::string& detail = facts.detail;
    if (facts.line) {
        if (word == "found") {
            if (!run.resultBytes)
                violation(&run, "the result file goes with the outcome", "found without a result file of this run");
            else if (*run.resultBytes != detail + "\r\n")
                violation(&run, "the result file goes with the outcome",
                          "found " + detail + " but the result file holds " + escaped(*run.resultBytes));
        } else if (word == "enrolment-failed") {
            const auto text = kEnrolmentFailures.find(detail);
            if (text == kEnrolmentFailures.end())
                violation(&run, "outcomes are the documented ones", "no enrolment fails with \"" + detail + "\"");
            else if (run.resultBytes != text->second + "\r\n")
                violation(&run, "the result file goes with the outcome",
                          "enrolment-failed " + detail + " but the result file holds " +
                              (run.resultBytes ? escaped(*run.resultBytes) : std::string("nothing of this run")));
        } else if (run.resultBytes) {
            violation(&run, "the result file goes with the outcome",
                      "\"" + *facts.line + "\" beside a result file that holds " + escaped(*run.resultBytes));
        }
        return;
    }
    if (!run.resultBytes)
        return;
    // Killed before reporting: what the office reads is the result file alone.
    if (run.job == Job::Procura) {
        const std::string& bytes = *run.resultBytes;
        if (bytes.size() < 3 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)
            violation(&run, "the result file is whole", "the result file holds " + escaped(bytes));
        else if (facts.fingerPlaced)
            checkAnswer(run, bytes.substr(0, bytes.size() - 2), "the result file names");
        else
            violation(&run, "the result file goes with the outcome", "a result file though no finger was taken");
    } else {
        bool known = false;
        for (const auto& [ascii, text] : kEnrolmentFailures)
            known = known || *run.resultBytes == text + "\r\n";
        if (!known || facts.fingerPlaced)
            violation(&run, "the result file goes with the outcome",
                      "the killed enrolment left a result file holding " + escaped(*run.resultBytes));
    }
}

void Phase::checkTheOutcomeAgainstItsFaults(Run& run, RunFacts& facts)
{
    // What the reader and the faults make of the outcome. Every excuse is a fault the soak
    // itself put in place while the run went, by its own record: the run's own fault, the
    // server's restart (through the server only), the table held by the soak for as long as
    // the run's lock wait, or another enrolment's scan-to-commit for longer than that wait.
    const std::string& word = facts.word;
    if (!facts.line || word == "interrupted" || word == "maybe-stored")
        return;
    const std::string& line = *facts.line;
    const bool failed = facts.failed;
    const bool definite = facts.definite;
    const bool restarted = facts.restarted;
    const bool dbFault = run.fault == Fault::UnreachableDatabase || run.fault == Fault::SilentServer;
    if (!facts.fingerPlaced) {
        const std::string expected = run.job == Job::Procura ? "capture-failed"
                                     : run.step == Step::OpenFails ? "enrolment-failed " + kDeviceFailure
                                                                   : "enrolment-failed " + kNoFingerFailure;
        const bool unwritableError = run.fault == Fault::UnwritableFolder && failed;
        if (line != expected && !unwritableError)
            violation(&run, "no finger, no answer", "the reader gave no finger; expected \"" + expected + "\"");
    } else if (word == "enrolment-failed" || word == "capture-failed") {
        violation(&run, "a finger placed is taken", "the reader gave the finger " + run.finger);
    } else if (run.fault == Fault::CancelledScan && run.statementsCancelled > 0) {
        // The answer settled before the cancel stands (and is judged below); otherwise
        // the reading error is reported, never read as the end of the rows.
        if (!failed && !definite)
            violation(&run, "a cancelled scan is reported", "\"" + line + "\" after its scan was cancelled");
    } else if (run.fault == Fault::BrokenConnection && run.connectionCut) {
        // The answer settled before the cut stands (and is judged below); otherwise the
        // broken connection is reported, never read as the end of the rows.
        if (word != "database-unavailable" && !failed && !definite)
            violation(&run, "a broken connection is reported", "\"" + line + "\" after the connection was cut");
    } else if (dbFault) {
        if (word != "database-unavailable")
            violation(&run, "an unreachable database is reported", "expected database-unavailable");
    } else if (run.fault == Fault::UnwritableFolder) {
        // PROCURA writes nothing when nobody matches; a restarting server may come first.
        if (!failed && !(run.job == Job::Procura && word == "not-found") &&
            !(restarted && word == "database-unavailable"))
            violation(&run, "a result that cannot be written is an error", "expected an error");
    } else if (word == "database-unavailable") {
        if (!restarted)
            violation(&run, "the database opens when it is there",
                      server_ ? "the server was up: no restart of the soak's overlapped this run"
                              : "embedded: the file was there and nothing of the soak's kept it away");
        else
            note("database-unavailable while the server restarted");
    } else if (word == "conflict") {
        facts.excusedConflict = excuseOfAConflict(run, facts);
    } else if (word == "error") {
        if (!restarted)
            violation(&run, "no error without a fault",
                      server_ ? "no fault of the soak's touched this run"
                              : "embedded, and no fault of the soak's touched this run");
    }
}

bool Phase::excuseOfAConflict(Run& run, const RunFacts& facts)
{
    const double wait = run.lockTimeout;
    const double behindEnrolment = run.job == Job::Insere ? enrolmentOverlap(run) : 0;
    std::ostringstream waited;
    const double officeHeld = officeOverlap(run);
    waited << std::fixed << std::setprecision(2) << "its lock wait is " << wait << " s; the soak held the table "
           << facts.tableHeld << " s of the run, the office's writes " << officeHeld
           << " s, another enrolment ran beside it for " << behindEnrolment << " s at most";
    // The engine counts a lock wait in whole seconds: a wait of N seconds may run out
    // after N - 1 of them (a wait of 1 s at once).
    const double shortest = std::max(0.0, wait - 1.0);
    if (run.job != Job::Insere) {
        violation(&run, "a lock conflict only behind a holder of the table", "a search never waits; " + waited.str());
        return false;
    }
    if (facts.tableHeld > shortest) {
        note("lock waits that ran out while the soak held the table");
        return true;
    }
    if (officeHeld > shortest) {
        note("lock waits that ran out behind the office's writes");
        return true;
    }
    if (behindEnrolment > shortest) {
        note("lock waits that ran out behind another enrolment");
        return true;
    }
    violation(&run, "a lock conflict only behind a holder of the table", waited.str());
    return false;
}

void Phase::checkTheFloor(Run& run, RunFacts& facts)
{
    // A floor on definite answers: a run that placed a finger and that no fault touched
    // stores, refuses as a duplicate, finds or finds nobody (counted once: a run already
    // found wrong for a reason of its own is not counted again here).
    if (!facts.fingerPlaced || !facts.untouched)
        return;
    auto& [count, definites] = tally_.untouched[access_];
    ++count;
    definites += facts.definite ? 1 : 0;
    if (!facts.definite && !facts.excusedConflict && run.violations == 0)
        violation(&run, "a run no fault touched gives a definite answer",
                  "\"" + (facts.line ? *facts.line : facts.outcomeName) +
                      "\" though the finger was placed and no fault touched the run");
}

void Phase::checkTheAnswer(Run& run, RunFacts& facts)
{
    // The answer against the model.
    if (!facts.line || !facts.fingerPlaced)
        return;
    if (facts.word == "found" || facts.word == "duplicate")
        checkAnswer(run, facts.detail, facts.word.c_str());
    else if (facts.word == "not-found")
        checkNobodyHolds(run, "not-found");
}

void Phase::checkThePicture(Run& run, RunFacts& facts) { checkPicture(run, facts.word, facts.fingerPlaced); }

void Phase::checkTheEnrolmentsRows(Run& run, RunFacts& facts)
{
    if (run.job != Job::Insere || !facts.fingerPlaced)
        return;
    const std::string& word = facts.word;
    const std::size_t rows = run.ownRows.size();
    if (rows > 1)
        violation(&run, "one run stores one row", std::to_string(rows) + " rows hold this run's template");
    const bool mayHaveStored = !facts.line || word == "maybe-stored" || word == "stored" ||
                               (facts.failed && (facts.restarted || run.connectionCut));
    if (facts.line && word == "stored" && rows == 0)
        violation(&run, "every stored has its row", "no row of client " + std::to_string(run.client) +
                                                        " holds the template the run enrolled");
    if (!mayHaveStored && rows > 0)
        violation(&run, "a run that did not store leaves no row",
                  "\"" + *facts.line + "\" but client " + std::to_string(run.client) + " has the run's row");
    if (rows == 0)
        return;
    checkStoredRow(run, run.ownRows.front());
    checkNobodyHolds(run, facts.line && word == "stored" ? "stored" : "the killed run stored its row");
    checkNoFingerStoredTwice(run);
}

void Phase::checkNoFingerStoredTwice(Run& run)
{
    // Two runs that overlapped and stored the same finger, each admitting the other's
    // client: whichever came second should have seen the first's row.
    const auto& admitted = database_->admitted(run.filterInCodePage);
    const auto same = byFinger_.find(run.finger);
    if (same == byFinger_.end())
        return;
    for (const auto index : same->second) {
        const Holding& other = holdings_[index];
        // Each pair once: when the later of the two is judged; not when the other's
        // row may have gone before this run looked (the office deleted or changed it).
        if (other.run < 0 || other.run >= run.id || other.latest < run.start || other.goneEarliest < run.end)
            continue;
        const auto& otherAdmits = database_->admitted(other.filterInCodePage);
        const bool eachSeesTheOther =
            static_cast<std::size_t>(other.client) < admitted.size() &&
            admitted[static_cast<std::size_t>(other.client)] &&
            static_cast<std::size_t>(run.client) < otherAdmits.size() &&
            otherAdmits[static_cast<std::size_t>(run.client)];
        if (eachSeesTheOther && oracle_.matches(run.predicted, other.digital) &&
            oracle_.matches(other.digital, run.predicted))
            violation(&run, "no finger stored twice",
                      "the finger " + run.finger + " is stored under client " + std::to_string(run.client) +
                          " and, by a run at the same time (run " + std::to_string(other.run) +
                          "), under client " + std::to_string(other.client) + "; that run:\n" +
                          other.evidence + "  and this one:");
    }
}

std::string Phase::evidence(const Run& run) const
{
    std::ostringstream text;
    text << "    run " << run.id << " at desk " << run.desk << " (" << access_ << "), " << nameOf(run.job) << " of the finger "
         << run.finger;
    if (run.job == Job::Insere)
        text << " for client " << run.client;
    text << "; reader step ";
    switch (run.step) {
    case Step::Finger: text << "the finger"; break;
    case Step::Hand: text << "the finger, by hand"; break;
    case Step::NeverArrives: text << "a finger that never arrives"; break;
    case Step::Timeout: text << "time-out"; break;
    case Step::Cancel: text << "cancel"; break;
    case Step::OpenFails: text << "open-fail"; break;
    }
    if (run.closeFails)
        text << " + close-fail";
    if (run.signalSent)
        text << "; " << signalName(run.signalNumber) << " sent "
             << std::chrono::duration_cast<std::chrono::milliseconds>(run.signalSentAt - run.start).count()
             << " ms after the start " << nameOf(run.moment) << (run.signalLanded ? "" : " (it had ended)");
    if (server_ && overlapsRestart(run))
        text << "; the server restarted meanwhile";
    if (run.fault == Fault::CancelledScan)
        text << "; the soak cancelled " << run.statementsCancelled << " statements of its once its scan had begun";
    if (run.fault == Fault::BrokenConnection)
        text << "; its connection breaks after " << run.cutAfter << " bytes from the server"
             << (run.connectionCut ? " (it broke)" : " (it never came to that)");
    if (const double held = officeOverlap(run); held > 0)
        text << "; the office wrote to the table " << std::fixed << std::setprecision(2) << held << " s of the run";
    if (const double held = lockHoldOverlap(run); held > 0)
        text << "; the soak held the table " << std::fixed << std::setprecision(2) << held << " s of the run";
    if (run.plantedEarlierAnswers)
        text << "; the soak planted another run's answers at the desk's paths before it";
    for (const auto& [span, what] : changeLog_)
        if (span.end + 10s > run.start && span.begin < run.end)
            text << "\n    the register changed "
                 << (span.end <= run.start
                         ? std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(run.start - span.end).count()) +
                               " ms before the run began"
                         : std::string("while the run went"))
                 << ": " << what;
    text << "\n    command: cd " << quoted(run.deskFolder.string()) << " && " << quoted(options_.program.string());
    for (const auto& word : run.arguments)
        text << " " << quoted(word);
    text << "\n    SYS_INFO.INI: BASE DE DADOS:" << run.location << "\n    environment:";
    for (const auto& variable : run.shownEnvironment)
        text << " " << quoted(variable);
    text << "\n    ended: " << (run.process ? describe(run.process->end()) : "not started") << " after "
         << std::fixed << std::setprecision(2) << std::chrono::duration<double>(run.end - run.start).count() << " s"
         << "\n    outcome report: "
         << (run.reportBytes ? escaped(*run.reportBytes) : std::string("(none)"))
         << "\n    result file: " << (run.resultBytes ? escaped(*run.resultBytes) : std::string("(none)"))
         << "\n    before the run: result file "
         << (run.resultBefore.bytes ? escaped(*run.resultBefore.bytes) : std::string("(none)")) << ", outcome report "
         << (run.reportBefore.bytes ? escaped(*run.reportBefore.bytes) : std::string("(none)")) << ", image "
         << (run.imageBefore.bytes ? std::to_string(run.imageBefore.bytes->size()) + " bytes" : std::string("(none)"))
         << "; image after it: " << (run.imageWritten ? "written by the run" : "as before")
         << "\n    messages recorded:\n" << indented(run.messages) << "    standard error:\n" << indented(run.errors);
    return text.str();
}

void Phase::violation(Run* run, const std::string& invariant, const std::string& detail)
{
    ++tally_.violations;
    ++tally_.violationsByInvariant[invariant];
    if (run)
        ++run->violations;
    std::cout << "VIOLATION [" << invariant << "] " << detail << "\n";
    if (run)
        std::cout << evidence(*run);
    std::cout << std::flush;
}

// ------------------------------------------------------------------ the register's changes

// Rows the office stores directly after the register's copies are taken, and templates an
// administrator changes in place then: together more than a desk's copy leaves unwritten (64),
// so the desks' next whole scans put them in their copies.
constexpr int kOfficeRows = 40;
constexpr int kAdminChanges = 40;

void Phase::remember(const std::string& finger)
{
    recentFingers_.push_back(finger);
    if (recentFingers_.size() > 400)
        recentFingers_.pop_front();
}

// An enrolment that has not been looked up yet: its client's rows stay as they are until its
// row is known.
bool Phase::clientInFlight(int client) const
{
    return std::any_of(runs_.begin(), runs_.end(), [&](const std::unique_ptr<Run>& run) {
        return run->job == Job::Insere && run->client == client && !run->resolved;
    });
}

// A row the model knows to be there now, whose client no desk enrols at the moment.
const Holding* Phase::anyPresentHolding()
{
    const auto now = Clock::now();
    for (int attempt = 0; attempt < 100 && !holdings_.empty(); ++attempt) {
        const Holding& holding = holdings_[static_cast<std::size_t>(between(0, static_cast<int>(holdings_.size()) - 1))];
        if (holding.present() && holding.latest < now && !clientInFlight(holding.client))
            return &holding;
    }
    return nullptr;
}

// The office's and its administrator's fingers: a new name each, enrolled by the reader tool
// at a seed and slot of their own, so that the model knows which finger a row now holds.
std::string Phase::freshFinger(const char* prefix, std::string& digital)
{
    const int number = nextChange_++;
    const std::string finger = prefix + std::to_string(seed_) + "x" + std::to_string(number);
    digital = oracle_.enrolment(finger, 500000000u + static_cast<std::uint64_t>(number), between(1, 10));
    return finger;
}

// As many at once, through one call of the reader tool.
std::vector<std::string> Phase::freshFingers(const char* prefix, int count, std::vector<std::string>& digitals)
{
    const int first = nextChange_;
    nextChange_ += count;
    const std::string stem = prefix + std::to_string(seed_) + "x";
    digitals = oracle_.enrolments(stem, first, first + count - 1, 500000000u + static_cast<std::uint64_t>(first), 0, 3);
    std::vector<std::string> fingers;
    for (int number = first; number < first + count; ++number)
        fingers.push_back(stem + std::to_string(number));
    return fingers;
}

void Phase::pollAdmin()
{
    if (!admin_ || !admin_->poll())
        return;
    const bool succeeded = admin_->end().exited && admin_->end().status == 0;
    const std::string said = fileBytes(folder_ / (adminWhat_ + ".log")).value_or("");
    const std::string what = adminWhat_;
    admin_.reset();
    if (what == "sweep") {
        if (succeeded) {
            countChange("sweeps (gfix -sweep)");
        } else {
            note("sweeps that failed");
            std::cout << "  a sweep failed: " << said << std::endl;
        }
    } else if (what == "restore") {
        if (!succeeded)
            throw std::runtime_error("gbak could not restore the backup " + backupFile_.string() + ": " + said);
        restoreReady_ = true;
    }
}

void Phase::startSweep()
{
    ProcessStart sweep;
    sweep.program = "/usr/bin/gfix";
    sweep.arguments = {"-sweep", "-user", database_->account().user};
    if (server_)
        sweep.arguments.insert(sweep.arguments.end(), {"-password", database_->account().password});
    sweep.arguments.push_back(database_->location());
    sweep.environment = environmentWith({});
    sweep.standardOutput = sweep.standardError = folder_ / "sweep.log";
    admin_ = std::make_unique<ChildProcess>(sweep);
    adminWhat_ = "sweep";
    deletesSinceSweep_ = 0;
}

// The office deletes every row of a client: one who holds a finger, at times anyone.
bool Phase::deleteAClient()
{
    int client = 0;
    if (chance(0.7)) {
        if (const Holding* holding = anyPresentHolding())
            client = holding->client;
    } else {
        client = between(1, options_.clients);
        if (clientInFlight(client))
            client = 0;
    }
    if (client == 0)
        return false;
    beat("the office deletes a client's fingers");
    const auto begin = Clock::now();
    const auto deleted = database_->deleteClient(client);
    if (!deleted) {
        note("office writes put off: a desk held the table, or the server was away");
        return false;
    }
    const Span span{begin, Clock::now()};
    officeWrites_.push_back(span);
    const std::string code = std::to_string(client);
    std::vector<std::string> templates;
    for (const auto& row : *deleted) {
        templates.push_back(row.digital);
        if (const auto known = baseline_.find({client, row.digest}); known != baseline_.end())
            baseline_.erase(known);
        else
            violation(nullptr, "every row is one a run stored",
                      "client " + code + " had a row (template digest " + row.digest +
                          ") that no run, no register and no administrator made; the office deleted it");
    }
    std::string fingers;
    for (const auto index : byClient_[client]) {
        Holding& holding = holdings_[index];
        if (!holding.present())
            continue;
        const bool deletedNow = std::find(templates.begin(), templates.end(), holding.digital) != templates.end();
        if (!deletedNow)
            violation(nullptr, "a stored row stays",
                      "client " + code + " had lost its row of the finger " + holding.finger +
                          " when the office came to delete its rows; that row:\n" + holding.evidence);
        holding.goneEarliest = deletedNow ? span.begin : holding.latest;
        holding.goneLatest = span.end;
        remember(holding.finger);
        fingers += " " + holding.finger;
    }
    countChange("clients whose rows the office deleted");
    countChange("rows the office deleted", static_cast<int>(deleted->size()));
    changeLog_.push_back({span, "the office deleted client " + code + "'s " + std::to_string(deleted->size()) +
                                    " rows" + (fingers.empty() ? std::string() : " (fingers" + fingers + ")")});
    ++deletesSinceSweep_;
    return true;
}

// An administrator changes a stored template in place: to a new finger's, or to another
// impression of a finger someone holds already.
bool Phase::changeATemplate()
{
    // The new template is made once and kept until it is written: a desk that holds the table
    // only puts it off.
    if (!nextTemplate_) {
        std::string digital, finger;
        if (chance(0.25) && storedFingers_.size() > 1) {
            finger = storedFingers_[static_cast<std::size_t>(between(0, static_cast<int>(storedFingers_.size()) - 1))];
            digital = oracle_.enrolment(finger, 500000000u + static_cast<std::uint64_t>(nextChange_++), between(1, 10));
        } else {
            finger = freshFinger("troca", digital);
        }
        nextTemplate_ = {finger, digital};
    }
    const Holding* chosen = anyPresentHolding();
    if (!chosen || chosen->finger == nextTemplate_->first)
        return false;
    const int client = chosen->client;
    const std::string before = chosen->finger;
    const std::string replaced = chosen->digital;
    const auto [finger, digital] = *nextTemplate_;
    beat("an administrator changes a stored template");
    const auto written = writeAndHold({{client, replaced, digital}}, {finger}, 0,
                                      "an administrator changed client " + std::to_string(client) + "'s template of the finger " +
                                          before + " in place into one of the finger " + finger);
    if (!written) {
        note("office writes put off: a desk held the table, or the server was away");
        return false;
    }
    nextTemplate_.reset();
    countChange("templates changed in place (UPDATE)");
    return true;
}

// Writes the changes in one transaction of the office's and follows them in the model: a
// changed row's holding is gone and the new template's holds from then on.
std::optional<WrittenChanges> Phase::writeAndHold(const std::vector<RowChange>& changes,
                                                  const std::vector<std::string>& fingers, std::int64_t atTransaction,
                                                  const std::string& how)
{
    const auto begin = Clock::now();
    auto written = database_->write(changes, atTransaction);
    if (!written)
        return std::nullopt;
    const Span span{begin, Clock::now()};
    officeWrites_.push_back(span);
    changeLog_.push_back({span, how});
    std::size_t replaced = 0;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const RowChange& change = changes[k];
        const std::string code = std::to_string(change.client);
        if (!change.replaced.empty()) {
            for (const auto index : byClient_[change.client]) {
                Holding& holding = holdings_[index];
                if (holding.present() && holding.digital == change.replaced) {
                    holding.goneEarliest = written->found[k] ? span.begin : holding.latest;
                    holding.goneLatest = span.end;
                    remember(holding.finger);
                }
            }
            if (!written->found[k]) {
                violation(nullptr, "a stored row stays",
                          "client " + code + " had no row of the template an administrator came to change (" + how + ")");
                continue;
            }
            const AdminRow& old = written->replaced[replaced++];
            if (const auto known = baseline_.find({change.client, old.digest}); known != baseline_.end())
                baseline_.erase(known);
            else
                violation(nullptr, "every row is one a run stored",
                          "client " + code + " had a row (template digest " + old.digest +
                              ") that no run, no register and no administrator made; an administrator changed it");
        }
        const auto row = std::find_if(written->written.begin(), written->written.end(), [&](const AdminRow& stored) {
            return stored.client == change.client && stored.digital == change.digital;
        });
        if (row == written->written.end())
            throw std::runtime_error("the office's transaction does not hold the row it wrote for client " + code);
        baseline_.emplace(change.client, row->digest);
        hold({change.client, fingers[k], change.digital, span.begin, span.end, -1, {}, "    " + how + "\n"});
        remember(fingers[k]);
    }
    return written;
}

void Phase::registerChanges(Clock::time_point now)
{
    if (server_)
        cycleSteps(now);
    // The everyday changes: never while the desks are kept quiet for a step of the cycle,
    // while the server restarts (a commit whose answer is lost would leave the model unsure),
    // or while the soak holds the table itself.
    if (quietWanted_ || restart_ || lockHeldUntil_ || lockWantedSince_)
        return;
    if (now >= nextDelete_)
        nextDelete_ = Clock::now() + (deleteAClient() ? seconds(uniform(3, 7)) : Clock::duration(200ms));
    if (now >= nextUpdate_)
        nextUpdate_ = Clock::now() + (changeATemplate() ? seconds(uniform(3, 7)) : Clock::duration(200ms));
    if (now >= nextSweep_ && deletesSinceSweep_ >= 2 && !adminRunning()) {
        startSweep();
        nextSweep_ = now + seconds(uniform(8, 15));
    }
}

// ------------------------------------------------------------------ the server's cycle

// Each cycle of the server's: its copies taken aside at its start (the first cycle's before the
// desks begin), the file put back a quarter of the way through, a restore from the backup
// started at 55% and swapped in at 65% (early, since the desks end their runs before it, which
// takes up to 10 s or so). The desks share one copy of the templates for 55% of a cycle and
// have one each for the rest (shared first in even cycles), so that the put-back meets shared
// copies in even cycles and a desk's own in odd ones.
Clock::time_point Phase::dueOf(CycleStep step) const
{
    double part = 0.05;
    switch (step) {
    case CycleStep::CopyAside: part = 0.05; break;
    case CycleStep::PutBack: part = 0.25; break;
    case CycleStep::StartRestore: part = 0.55; break;
    case CycleStep::SwapRestored: part = 0.65; break;
    }
    return began_ + cycleLength_ * cycle_ +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, Clock::period>(
               static_cast<double>(cycleLength_.count()) * part));
}

bool Phase::perDeskCopies(Clock::time_point now) const
{
    if (!server_ || cycleLength_ <= Clock::duration::zero() || now < began_)
        return false;
    const auto into = now - began_;
    const auto cycle = into / cycleLength_;
    const double part = std::chrono::duration<double>(into - cycle * cycleLength_) / cycleLength_;
    const bool later = part >= 0.55;
    return cycle % 2 == 0 ? later : !later;
}

// No desk runs, every run is known, and the soak's own faults are over: the register is the
// model's.
bool Phase::quiet() const
{
    return std::none_of(busyDesks_.begin(), busyDesks_.end(), [](Run* run) { return run; }) &&
           std::all_of(runs_.begin(), runs_.end(), [](const std::unique_ptr<Run>& run) { return run->resolved; }) &&
           !restart_ && !lockHeldUntil_ && !adminRunning();
}

void Phase::cycleSteps(Clock::time_point now)
{
    if (now < dueOf(step_))
        return;
    if (step_ == CycleStep::PutBack && !options_.putBack) {
        step_ = CycleStep::StartRestore;
        return;
    }
    if (step_ == CycleStep::StartRestore) {
        if (!adminRunning() && !restart_) {
            startRestore();
            step_ = CycleStep::SwapRestored;
        }
        return;
    }
    if (step_ == CycleStep::SwapRestored && !restoreReady_)
        return;
    // The desks' copies hold what the office wrote after the copy was taken: scans that read
    // every row have ended since, two a desk.
    if (step_ == CycleStep::PutBack && wholeScans_ < 2 * options_.desks)
        return;
    // An administrator who puts a file back or restores the register waits for the desks to
    // end what they do: no desk starts a run until it is done.
    if (!quietWanted_) {
        quietWanted_ = true;
        quietSince_ = now;
    }
    if (!quiet())
        return;
    const auto doing = Clock::now();
    const char* names[] = {"copies taken aside", "file put back", "", "restored register swapped in"};
    const char* name = names[static_cast<int>(step_)];
    switch (step_) {
    case CycleStep::CopyAside:
        copyAside();
        step_ = CycleStep::PutBack;
        break;
    case CycleStep::PutBack:
        putBack();
        step_ = CycleStep::StartRestore;
        break;
    case CycleStep::SwapRestored:
        swapRestored();
        step_ = CycleStep::CopyAside;
        ++cycle_;
        break;
    case CycleStep::StartRestore: break;
    }
    quietWanted_ = false;
    // The restart and the hold of the table that waited for the step come a while after it, not
    // at once on the desks' first runs.
    nextRestart_ = std::max(nextRestart_, Clock::now() + seconds(uniform(8, 15)));
    nextLockHold_ = std::max(nextLockHold_, Clock::now() + seconds(uniform(3, 8)));
    const auto seconds = [](Clock::duration span) { return std::chrono::duration<double>(span).count(); };
    std::cout << std::fixed << std::setprecision(1) << "  " << name << " at " << seconds(doing - began_)
              << " s: the desks ended their runs in " << seconds(doing - quietSince_) << " s, the step took "
              << seconds(Clock::now() - doing) << " s" << std::endl;
}

// Stops the server as a crash stops it, does what is to be done while it is down, and starts it
// again on its home and port. Runs that overlap it are treated as those overlapping a restart.
Span Phase::downAndUp(const std::function<void()>& whileDown)
{
    const auto script = [&](const char* what) {
        const ToolRun done = runTool({"/bin/bash", options_.serverScript.string(), what, server_->folder.string()}, {},
                                     std::chrono::seconds(120));
        if (!done.succeeded())
            throw std::runtime_error(std::string("the loopback server did not ") + what + ": " + done.errors + done.output);
    };
    database_->detach();
    Span down{Clock::now()};
    restarts_.push_back(down);
    script("crash");
    whileDown();
    script("resume");
    down.end = Clock::now();
    restarts_.back().end = down.end + 2s;
    return down;
}

void Phase::copyAside()
{
    const std::string tag = std::to_string(cycle_ + 1);
    const firebird::Account& account = database_->account();
    // Swept first, so that the copies hold no row versions that the engine would clean up at a
    // moment of its own later, moving where the rows stored after them land.
    beat("sweeping the register before its copies are taken");
    std::vector<std::string> sweep = {"/usr/bin/gfix", "-sweep", "-user", account.user, "-password", account.password,
                                      database_->location()};
    if (const ToolRun swept = runTool(sweep, {}, std::chrono::seconds(300)); !swept.succeeded())
        throw std::runtime_error("gfix could not sweep the register: " + swept.errors + swept.output);
    countChange("sweeps (gfix -sweep)");
    beat("backing the register up with gbak");
    backupFile_ = folder_ / ("register-" + tag + ".fbk");
    std::error_code ignored;
    fs::remove(backupFile_, ignored);
    const ToolRun backedUp = runTool({"/usr/bin/gbak", "-b", "-user", account.user, "-password", account.password,
                                      database_->location(), backupFile_.string()},
                                     {}, std::chrono::seconds(300));
    if (!backedUp.succeeded())
        throw std::runtime_error("gbak could not back the register up: " + backedUp.errors + backedUp.output);
    countChange("backups (gbak -b)");
    beat("copying the register's file aside");
    copyFile_ = folder_ / ("register-" + tag + ".fdb");
    const Span down = downAndUp([&] { fs::copy_file(databaseFile_, copyFile_, fs::copy_options::overwrite_existing); });
    countChange("file copies taken aside (the server down)");
    changeLog_.push_back({down, "the register was backed up with gbak and its file copied aside (the server killed and "
                                "started again)"});
    const auto rows = database_->whole();
    olderCensus_ = censusOf(rows);
    audit(olderCensus_, "when its copies were taken aside");

    // The office goes on at once: new rows, and templates changed in place, in one transaction.
    beat("the office stores and changes rows");
    batch_ = {};
    putBackFingers_.clear();
    std::vector<RowChange> changes;
    std::vector<std::string> digitals, changedDigitals;
    std::vector<std::string> fingers = freshFingers("escritorio", kOfficeRows, digitals);
    for (const auto& digital : digitals) {
        const int client = between(1, options_.clients);
        changes.push_back({client, "", digital});
        batch_.newRows.push_back(client);
    }
    std::set<std::pair<int, std::string>> chosen;
    for (int tries = 0; static_cast<int>(batch_.changedRows.size()) < kAdminChanges && tries < 1000; ++tries) {
        const Holding* holding = anyPresentHolding();
        if (holding && chosen.insert({holding->client, holding->digital}).second)
            batch_.changedRows.emplace_back(holding->client, holding->digital);
    }
    const auto changedFingers = freshFingers("troca", static_cast<int>(batch_.changedRows.size()), changedDigitals);
    fingers.insert(fingers.end(), changedFingers.begin(), changedFingers.end());
    for (std::size_t k = 0; k < batch_.changedRows.size(); ++k)
        changes.push_back({batch_.changedRows[k].first, batch_.changedRows[k].second, changedDigitals[k]});
    const auto written = writeAndHold(changes, fingers, 0,
                                      "the office stored " + std::to_string(batch_.newRows.size()) +
                                          " rows and an administrator changed " + std::to_string(batch_.changedRows.size()) +
                                          " templates in place, right after the register's copies were taken");
    if (!written)
        throw std::runtime_error("the office could not write to a register that nobody else used");
    batch_.transaction = written->transaction;
    batch_.fingers = fingers;
    wholeScans_ = 0;
    for (const auto& row : written->written)
        batch_.stamps.insert(row.stamp());
    countChange("rows the office stored", static_cast<int>(batch_.newRows.size()));
    countChange("templates changed in place (UPDATE)", static_cast<int>(batch_.changedRows.size()));
}

// Rows gone or back with the register put back or restored: what the model holds and the
// register no longer has went while the server was down, what it has again that had gone came
// back then, and what stayed is as it was (no desk ran meanwhile).
void Phase::revert(const Span& down, const std::vector<AdminRow>& rows, const std::string& how)
{
    std::multiset<std::pair<int, std::string>> there;
    for (const auto& row : rows)
        there.emplace(row.client, row.digital);
    int gone = 0, back = 0;
    for (auto& holding : holdings_) {
        if (!holding.present())
            continue;
        if (const auto found = there.find({holding.client, holding.digital}); found != there.end()) {
            there.erase(found);
            continue;
        }
        holding.goneEarliest = down.begin;
        holding.goneLatest = down.end;
        remember(holding.finger);
        ++gone;
    }
    for (const auto& [client, digital] : there) {
        const auto held = byClient_.find(client);
        if (held == byClient_.end())
            continue;
        std::optional<Holding> again;
        for (const auto index : held->second)
            if (holdings_[index].digital == digital)
                again = holdings_[index];
        if (!again)
            continue;  // a filler template, no finger's
        again->earliest = down.begin;
        again->latest = down.end;
        again->goneEarliest = again->goneLatest = Clock::time_point::max();
        again->run = -1;
        again->evidence = "    " + how + " brought this row back; it was stored so:\n" + again->evidence;
        remember(again->finger);
        hold(std::move(*again));
        ++back;
    }
    baseline_ = censusOf(rows);
    changeLog_.push_back({down, how + " (" + std::to_string(gone) + " rows of fingers gone with it, " +
                                    std::to_string(back) + " back)"});
    countChange("rows of fingers gone with a put-back or restore", gone);
    countChange("rows of fingers back with a put-back or restore", back);
}

void Phase::putBack()
{
    beat("putting the register's file back");
    audit(censusOf(database_->whole()), "before its file was put back");
    // The most any desk's copy has seen: the office works on past it below.
    const std::int64_t before = database_->nextTransaction();
    struct stat owner {};
    if (::stat(databaseFile_.c_str(), &owner) != 0)
        throw std::runtime_error("cannot look at " + databaseFile_.string());
    const Span down = downAndUp([&] {
        // Written over the register's file, as the server's own: same owner and mode.
        fs::copy_file(copyFile_, databaseFile_, fs::copy_options::overwrite_existing);
        if (::chown(databaseFile_.c_str(), owner.st_uid, owner.st_gid) != 0 ||
            ::chmod(databaseFile_.c_str(), owner.st_mode & 07777) != 0)
            throw std::runtime_error("cannot give " + databaseFile_.string() + " back its owner and mode");
    });
    countChange("file copies put back (the server down)");
    const auto rows = database_->whole();
    if (censusOf(rows) != olderCensus_)
        throw std::runtime_error("the register put back does not hold what its file copy held");
    revert(down, rows, "the register's file was put back from the copy taken aside");

    // The office, unaware, stores again what it stored after the copy was taken: new fingers
    // under the same clients and in the same rows, in a transaction with the same number, so
    // that they have the keys and versions the rows put away had.
    beat("the office stores and changes rows after the put-back");
    std::vector<RowChange> changes;
    std::vector<std::string> digitals, changedDigitals;
    std::vector<std::string> fingers = freshFingers("escritorio", static_cast<int>(batch_.newRows.size()), digitals);
    for (std::size_t k = 0; k < batch_.newRows.size(); ++k)
        changes.push_back({batch_.newRows[k], "", digitals[k]});
    const auto changedFingers = freshFingers("troca", static_cast<int>(batch_.changedRows.size()), changedDigitals);
    fingers.insert(fingers.end(), changedFingers.begin(), changedFingers.end());
    for (std::size_t k = 0; k < batch_.changedRows.size(); ++k)
        changes.push_back({batch_.changedRows[k].first, batch_.changedRows[k].second, changedDigitals[k]});
    const auto written = writeAndHold(changes, fingers, batch_.transaction,
                                      "after the put-back the office stored " + std::to_string(batch_.newRows.size()) +
                                          " rows and an administrator changed " +
                                          std::to_string(batch_.changedRows.size()) +
                                          " templates again, in the same rows as before it");
    if (!written)
        throw std::runtime_error("the office could not write to a register that nobody else used");
    putBackFingers_ = batch_.fingers;
    putBackFingers_.insert(putBackFingers_.end(), fingers.begin(), fingers.end());
    checksAfterPutBack_.assign(static_cast<std::size_t>(options_.desks), 2);
    int same = 0;
    for (const auto& row : written->written)
        same += static_cast<int>(batch_.stamps.count(row.stamp()));
    countChange("rows stored again at a put-away row's key and version", same);
    countChange("rows the office stored", static_cast<int>(batch_.newRows.size()));
    countChange("templates changed in place (UPDATE)", static_cast<int>(batch_.changedRows.size()));
    std::cout << "  put back: " << same << " of " << written->written.size()
              << " rows stored again with the key and version of a row put away (transaction " << written->transaction
              << ", before it " << batch_.transaction << ")" << std::endl;
    countChange("transactions worked on past the desks' copies", static_cast<int>(database_->workPast(before + 1)));
}

void Phase::startRestore()
{
    restoredFile_ = server_->home / "data" / ("RESTORED-" + std::to_string(cycle_ + 1) + ".FDB");
    const firebird::Account& account = database_->account();
    ProcessStart restore;
    restore.program = "/usr/bin/gbak";
    restore.arguments = {"-c", "-user", account.user, "-password", account.password, backupFile_.string(),
                         "127.0.0.1/" + std::to_string(server_->port) + ":" + restoredFile_.string()};
    restore.environment = environmentWith({});
    restore.standardOutput = restore.standardError = folder_ / "restore.log";
    admin_ = std::make_unique<ChildProcess>(restore);
    adminWhat_ = "restore";
    restoreReady_ = false;
}

// The backup is restored to a new file beside the register while the desks work (gbak
// restores only to a database nobody is attached to), and swapped in while the server is down.
void Phase::swapRestored()
{
    beat("swapping the restored register in");
    restoreReady_ = false;
    audit(censusOf(database_->whole()), "before it was restored");
    const std::int64_t before = database_->nextTransaction();
    const Span down = downAndUp([&] { fs::rename(restoredFile_, databaseFile_); });
    countChange("restores (gbak -c to a new file, swapped in)");
    const auto rows = database_->whole();
    if (censusOf(rows) != olderCensus_)
        throw std::runtime_error("the register restored with gbak does not hold what it held when it was backed up");
    revert(down, rows, "the register was restored with gbak from its backup");
    countChange("transactions worked on past the desks' copies", static_cast<int>(database_->workPast(before + 1)));
}

// ------------------------------------------------------------------ the end of a phase

void Phase::finalAudit()
{
    // Every row is the register's or a run's that the model knows, and none is gone.
    RowCensus now;
    beat("counting the register's rows");
    for (int attempt = 0;; ++attempt) {
        try {
            now = database_->census();
            break;
        } catch (const firebird::Error& error) {
            if (!error.connectionLost() || attempt > 100)
                throw;
            std::this_thread::sleep_for(200ms);
        }
    }
    audit(now, "at the end");
    gfixCheck();
}

// Every row is the register's or a run's, the office's or an administrator's, that the model
// knows, and none of those is gone. What was found wrong is told once: the model takes the
// register as it is from here on.
void Phase::audit(const RowCensus& now, const std::string& when)
{
    std::vector<std::pair<int, std::string>> unknown, gone;
    std::set_difference(now.begin(), now.end(), baseline_.begin(), baseline_.end(), std::back_inserter(unknown));
    std::set_difference(baseline_.begin(), baseline_.end(), now.begin(), now.end(), std::back_inserter(gone));
    for (const auto& [client, digest] : unknown)
        violation(nullptr, "every row is one a run stored",
                  "client " + std::to_string(client) + " has a row (template digest " + digest +
                      ") that no run, no register and no administrator made (" + when + ")");
    for (const auto& [client, digest] : gone)
        violation(nullptr, "a stored row stays", "client " + std::to_string(client) + " lost a row (template digest " +
                                                     digest + ") (" + when + ")");
    std::cout << "  register " << when << ": " << now.size() << " rows, every one accounted for: "
              << (unknown.empty() && gone.empty() ? "yes" : "no") << std::endl;
    baseline_ = now;
}

void Phase::gfixCheck()
{
    database_->detach();
    std::vector<std::string> command = {"/usr/bin/gfix", "-v", "-full"};
    if (server_)
        command.insert(command.end(), {"-user", database_->account().user, "-password", database_->account().password});
    else
        command.insert(command.end(), {"-user", "SYSDBA"});
    command.push_back(database_->location());
    ToolRun validated;
    for (int attempt = 0; attempt < 20; ++attempt) {
        beat("validating the database with gfix");
        validated = runTool(command, {}, std::chrono::seconds(300));
        // An attachment of a run that was killed may linger a moment in the server.
        if (validated.succeeded() || validated.errors.find("lock time-out") == std::string::npos)
            break;
        std::this_thread::sleep_for(500ms);
    }
    // gfix says nothing of a clean database, and counts what it found otherwise. Warnings
    // alone (pages that a server killed while writing left allocated and unused) lose no
    // data; any error does.
    const std::string said = validated.output + validated.errors;
    int warnings = 0;
    bool onlyWarnings = validated.succeeded();
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.rfind(':');
        if (line.find("Summary of validation errors") != std::string::npos || line.find_first_not_of(" \t") == std::string::npos)
            continue;
        if (colon != std::string::npos && line.find("warnings") != std::string::npos)
            warnings += std::atoi(line.c_str() + colon + 1);
        else
            onlyWarnings = false;
    }
    if (!onlyWarnings) {
        violation(nullptr, "gfix finds the database clean",
                  "gfix -v -full: " + describe(validated.end) + "\n" + indented(said));
    } else if (warnings > 0) {
        tally_.notes["gfix page warnings (pages a killed server left unused)"] += warnings;
        std::cout << "  gfix -v -full: no errors, " << warnings << " page warnings" << std::endl;
    } else {
        std::cout << "  gfix -v -full: clean" << std::endl;
    }
}

// ------------------------------------------------------------------ the phase

void Phase::run()
{
    std::cout << "== " << access_ << ": " << options_.desks << " desks for "
              << std::chrono::duration_cast<std::chrono::seconds>(length_).count() << " s" << std::endl;
    prepareDatabase();
    busyDesks_.assign(static_cast<std::size_t>(options_.desks), nullptr);
    // Through the server, the first cycle's copies are taken before the desks start.
    if (server_) {
        const auto copying = Clock::now();
        copyAside();
        step_ = CycleStep::PutBack;
        std::cout << std::fixed << std::setprecision(1) << "  copies taken aside before the desks began: the step took "
                  << std::chrono::duration<double>(Clock::now() - copying).count() << " s" << std::endl;
    }
    const auto began = Clock::now();
    const auto deadline = began + length_;
    nextRestart_ = began + seconds(uniform(5, 15));
    nextLockHold_ = began + seconds(uniform(3, 10));
    began_ = began;
    nextDelete_ = began + seconds(uniform(2, 5));
    nextUpdate_ = began + seconds(uniform(2, 5));
    nextSweep_ = began + seconds(uniform(8, 15));
    // One cycle of copies aside, put-back and restore every 90 s or so (the whole time when shorter).
    const double cycles = std::max(1.0, std::floor(std::chrono::duration<double>(length_).count() / 90.0));
    cycleLength_ = std::chrono::duration_cast<Clock::duration>(length_ / cycles);
    std::size_t started = 0;
    for (;;) {
        beat("running the desks and reading the register");
        if (const int signal = pendingStop())
            throw std::runtime_error("stopped by " + signalName(signal) + " before the end");
        const auto now = Clock::now();
        if (now < deadline && !quietWanted_)
            startJobs();
        for (auto& run : runs_) {
            if (!run->process->running())
                continue;
            watch(*run, now);
            if (!run->process->running()) {
                run->end = run->process->ended();
                busyDesks_[static_cast<std::size_t>(run->desk)] = nullptr;
            }
        }
        if (now < deadline)
            globalFaults(now);
        else if (lockHeldUntil_ || lockWantedSince_) {
            database_->release();
            if (lockHeldUntil_)
                lockHolds_.back().end = Clock::now();
            lockHeldUntil_.reset();
            lockWantedSince_.reset();
        }
        if (restart_ && now >= deadline) {
            restart_->wait();
            restarts_.back().end = Clock::now() + 2s;
            restart_.reset();
        }
        bool allKnown = true;
        for (auto& run : runs_)
            if (!run->process->running() && !run->resolved)
                allKnown = resolve(*run) && allKnown;
        judgeWhatCan();
        pollAdmin();
        if (now < deadline) {
            registerChanges(now);
        } else if (quietWanted_) {
            // The desks' time ran out before they had all ended their runs: that step is not taken.
            quietWanted_ = false;
            note("steps of the server's cycle left out: the desks' time ran out first");
            std::cout << "  a step of the server's cycle was left out: the desks' time ran out first" << std::endl;
        }
        started = static_cast<std::size_t>(nextRun_ - 1);
        const bool anyRunning = std::any_of(busyDesks_.begin(), busyDesks_.end(), [](Run* run) { return run; });
        if (now >= deadline && !anyRunning && runs_.empty() && !restart_ && !adminRunning())
            break;
        std::this_thread::sleep_for(allKnown ? 5ms : 100ms);
    }
    silent_->letGo();
    std::cout << "  " << started << " runs" << std::endl;
    if (judgedRuns_ == 0)
        violation(nullptr, "every access runs its desks", access_ + ": no run of a desk was started and judged");
    finalAudit();
    database_->detach();
    if (server_)
        stopServer();
}

// ------------------------------------------------------------------ the report

void printReport(const SoakOptions& options, const Tally& tally, const ReaderOracle& oracle, double minutes)
{
    const auto& accesses = options.accesses;
    const auto column = [](const std::string& text, std::size_t width) {
        return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
    };
    std::cout << "\nSoak of " << options.program.string() << ", seed " << options.seed << ", " << options.desks
              << " desks, " << std::fixed << std::setprecision(1) << minutes << " minutes in all"
              << (options.embeddedSignals ? "" : "; embedded desks get no signals (--embedded-signals)") << "\n";

    // A table of counts by access, a row a name, with their total.
    const auto printCounts = [&](const char* title, const auto& counts) {
        std::cout << "\n" << column(title, 62);
        for (const auto& access : accesses)
            std::cout << column(access, 10);
        std::cout << "total\n";
        if (counts.empty())
            std::cout << "  none\n";
        for (const auto& [name, byAccess] : counts) {
            std::cout << "  " << column(name, 60);
            int total = 0;
            for (const auto& access : accesses) {
                const auto found = byAccess.find(access);
                const int count = found == byAccess.end() ? 0 : found->second;
                total += count;
                std::cout << column(std::to_string(count), 10);
            }
            std::cout << total << "\n";
        }
    };
    printCounts("Runs by job and outcome", tally.runs);

    std::cout << "\n" << column("Faults by kind (landed / sent)", 62);
    for (const auto& access : accesses)
        std::cout << column(access, 10);
    std::cout << "total\n";
    for (const auto& [name, byAccess] : tally.faults) {
        std::cout << "  " << column(name, 60);
        int landed = 0, sent = 0;
        for (const auto& access : accesses) {
            const auto count = [&](const std::string& key) {
                const auto found = byAccess.find(key);
                return found == byAccess.end() ? 0 : found->second;
            };
            landed += count(access);
            sent += count(access + " sent");
            std::cout << column(count(access) == count(access + " sent") ? std::to_string(count(access))
                                                                         : std::to_string(count(access)) + "/" +
                                                                               std::to_string(count(access + " sent")),
                                10);
        }
        std::cout << (landed == sent ? std::to_string(landed) : std::to_string(landed) + "/" + std::to_string(sent))
                  << "\n";
    }

    printCounts("Register changes", tally.changes);

    std::cout << "\n" << column("Run time of runs without a fault, seconds", 62) << column("p50", 10) << column("p95", 10)
              << "runs\n";
    const auto shown = [](double value) {
        std::ostringstream text;
        text << std::fixed << std::setprecision(2) << value;
        return text.str();
    };
    for (const auto& [job, byAccess] : tally.seconds)
        for (const auto& [access, values] : byAccess)
            std::cout << "  " << column(job + " " + access, 60) << column(shown(percentile(values, 0.5)), 10)
                      << column(shown(percentile(values, 0.95)), 10) << values.size() << "\n";

    std::cout << "\n" << column("Definite answers of the runs no fault touched", 62);
    for (const auto& access : accesses)
        std::cout << column(access, 18);
    std::cout << "\n  " << column("(a finger placed; stored, duplicate, found or not-found)", 60);
    for (const auto& access : accesses) {
        const auto found = tally.untouched.find(access);
        const auto [count, definites] = found == tally.untouched.end() ? std::pair<int, int>{0, 0} : found->second;
        std::ostringstream share;
        share << definites << "/" << count;
        if (count > 0)
            share << " (" << std::fixed << std::setprecision(1) << 100.0 * definites / count << "%)";
        std::cout << column(share.str(), 18);
    }
    std::cout << "\n";

    std::cout << "\nNotes\n  comparisons asked of the matcher: " << oracle.comparisons() << "\n";
    for (const auto& [what, count] : tally.notes)
        std::cout << "  " << column(what, 60) << count << "\n";
    std::cout << "\nViolations by invariant\n";
    if (tally.violationsByInvariant.empty())
        std::cout << "  none\n";
    for (const auto& [invariant, count] : tally.violationsByInvariant)
        std::cout << "  " << column(invariant, 60) << count << "\n";
}

}  // namespace

void holdStopSignals()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : kStopSignals)
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

bool workFolderIsFree(const fs::path& work)
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(work, error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (status.type() != fs::file_type::directory)
        return false;
    return fs::is_empty(work, error) || fs::exists(work / kWorkMarker, error);
}

SoakResult runSoak(const SoakOptions& options)
{
    Tally tally;
    const auto began = Clock::now();
    int exitViolations = 0;
    bool soakFailed = false;
    {
        std::error_code ignored;
        fs::remove_all(options.work, ignored);
        fs::create_directories(options.work);
        std::ofstream(options.work / kWorkMarker) << "made by ridgemark-soak; emptied by its next run\n";
        const FirebirdHome home = makeFirebirdHome(options.work / "firebird");
        // The soak's own client reads the register with the same engine settings as the desks.
        ::setenv("FIREBIRD", home.root.c_str(), 1);
        ::setenv("FIREBIRD_LOCK", home.lock.c_str(), 1);
        ReaderOracle oracle(options.tools / "ridgemark-reader-tool");
        // Should the soak's own work stop (a call into the database engine that never
        // returns), it still ends, with its report and the lock table's owners.
        const auto stallLimit = options.runBound + std::chrono::seconds(180);
        Watchdog watchdog(std::chrono::duration_cast<std::chrono::seconds>(stallLimit), [&](long long quiet) {
            std::cout << "\nVIOLATION [the register stays usable] the soak's own work has not moved for " << quiet
                      << " s while " << gStep.load() << "; every desk is ended.\n";
            killEveryChild();
            std::cout << "    the engine's lock table:\n" << lockTableSummary();
            fs::path serverState;
            {
                const std::lock_guard lock(gLockTableLock);
                serverState = gServerState;
            }
            if (!serverState.empty())
                runTool({"/bin/bash", options.serverScript.string(), "stop", serverState.string()}, {},
                        std::chrono::seconds(60));
            ++tally.violations;
            ++tally.violationsByInvariant["the register stays usable"];
            printReport(options, tally, oracle, std::chrono::duration<double>(Clock::now() - began).count() / 60.0);
            std::cout << "violations: " << tally.violations << std::endl;
            std::_Exit(1);
        });
        const auto share = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(options.minutes * 60.0 / static_cast<double>(options.accesses.size())));
        std::uint64_t phaseSeed = options.seed;
        std::string failure;
        for (const auto& access : options.accesses) {
            try {
                Phase phase(options, access, share, phaseSeed++ * 2654435761u + 1, home, oracle, tally);
                phase.run();
            } catch (const std::exception& error) {
                // An access that could not run (or stopped) is a violation: a soak that did
                // not do its work never says "violations: 0".
                failure += (failure.empty() ? "" : "; ") + access + ": " + error.what();
                ++tally.violations;
                ++tally.violationsByInvariant["the soak runs to its end"];
                std::cout << "VIOLATION [the soak runs to its end] " << access << ": " << error.what() << std::endl;
                if (std::string(error.what()).rfind("stopped by ", 0) == 0)
                    break;
            }
        }
        firebird::shutDownClient();
        const double minutes = std::chrono::duration<double>(Clock::now() - began).count() / 60.0;
        printReport(options, tally, oracle, minutes);
        if (!failure.empty())
            std::cout << "\nThe soak itself failed, so its count is not the whole story: " << failure << "\n";
        exitViolations = tally.violations;
        soakFailed = !failure.empty();
    }
    std::cout << "violations: " << exitViolations << std::endl;
    return {exitViolations, soakFailed};
}

}  // namespace ridgemark::soak

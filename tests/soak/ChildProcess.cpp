/*
 * Starts programs with fork and execve and keeps track of each until waitpid has collected its
 * end. ChildProcess leaves a program running and lets its owner poll, wait or signal, while
 * runTool stays with one program and gathers its output through pipes. Both enter the process id
 * in a shared, locked set after the fork and take it out once reaped, and killEveryChild works
 * from that set. Whatever the child needs is built before the fork.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace ridgemark::soak {

namespace fs = std::filesystem;

namespace {

// NUL-terminated copies of strings, for execve; made before fork, since the child may only
// make async-signal-safe calls.
class CStrings {
public:
    // The strings are all copied before the first pointer is taken, since a growing vector would
    // move them and leave the pointers dangling. For the same reason the object has to stay in
    // place, unchanged, until execve has read it.
    explicit CStrings(const std::vector<std::string>& strings) : strings_(strings)
    {
        for (auto& string : strings_)
            pointers_.push_back(string.data());
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

// Decodes the raw status from waitpid. A program that returned 3 gives exited with status 3; one
// ended by SIGKILL gives signal 9 and keeps status -1.
ProcessEnd endOf(int waitStatus)
{
    ProcessEnd end;
    if (WIFEXITED(waitStatus)) {
        end.exited = true;
        end.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        end.signal = WTERMSIG(waitStatus);
    }
    return end;
}

// In the child after fork: only async-signal-safe calls until execve.
[[noreturn]] void becomeProgram(const char* program, char** arguments, char** environment, const char* workingFolder,
                                const char* standardOutput, const char* standardError, int standardInput = -1)
{
    // The signal mask survives both fork and execve, so signals blocked in the thread that forks
    // would stay blocked in the new program without this.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (workingFolder && ::chdir(workingFolder) != 0)
        _exit(126);
    const int input = standardInput >= 0 ? standardInput : ::open("/dev/null", O_RDONLY);
    // The folder has been changed by now, so a relative output path is taken from the program's
    // working folder, not from the soak's.
    const int output = ::open(standardOutput ? standardOutput : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int error = ::open(standardError ? standardError : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Status 126 means the folder or a stream could not be set up, 127 that execve failed. The
    // parent learns of either only as an ordinary exit status.
    if (input < 0 || output < 0 || error < 0)
        _exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(error, 2);
    // Nothing of the soak's own (its database attachments, the silent server's socket)
    // reaches the desk.
    ::close_range(3, ~0u, 0);
    ::execve(program, arguments, environment);
    _exit(127);
}

// The processes started and not reaped yet, for killEveryChild.
std::mutex gChildrenLock;
std::set<pid_t> gChildren;

void enrol(pid_t pid)
{
    const std::lock_guard lock(gChildrenLock);
    gChildren.insert(pid);
}

void forget(pid_t pid)
{
    const std::lock_guard lock(gChildrenLock);
    gChildren.erase(pid);
}

std::vector<std::string> withProgram(const fs::path& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

}  // namespace

ChildProcess::ChildProcess(const ProcessStart& start)
{
    CStrings arguments(withProgram(start.program, start.arguments));
    CStrings environment(start.environment);
    const std::string program = start.program.string();
    const std::string folder = start.workingFolder.string();
    const std::string output = start.standardOutput.string();
    const std::string error = start.standardError.string();
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(errno));
    if (pid_ == 0)
        becomeProgram(program.c_str(), arguments.get(), environment.get(), folder.empty() ? nullptr : folder.c_str(),
                      output.empty() ? nullptr : output.c_str(), error.empty() ? nullptr : error.c_str());
    enrol(pid_);
}

ChildProcess::~ChildProcess()
{
    // Once end_ is set the process id has been given back to the system and may belong to another
    // process, so it must not be signalled. SIGKILL cannot be caught, so the wait that follows
    // does not depend on the program's cooperation.
    if (!end_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        forget(pid_);
    }
}

bool ChildProcess::poll()
{
    if (end_)
        return true;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the program still runs, which leaves end_ empty and
    // the answer false.
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        end_ = endOf(status);
        ended_ = Clock::now();
        forget(pid_);
    }
    return end_.has_value();
}

const ProcessEnd& ChildProcess::wait()
{
    while (!end_) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, 0);
        if (got == pid_) {
            end_ = endOf(status);
            ended_ = Clock::now();
            forget(pid_);
        } else if (got < 0 && errno != EINTR) {
            // An interrupted wait is simply repeated; another failure, such as no such child,
            // would repeat for ever and is thrown instead.
            throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    return *end_;
}

bool ChildProcess::signal(int number)
{
    if (poll())
        return false;
    // Not reaped yet, so the process id is still this process's, even if it has just ended.
    return ::kill(pid_, number) == 0;
}

bool ChildProcess::blocks(int number) const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0)
            continue;
        // The mask is hexadecimal with signal n at bit n - 1. For SIGTERM, number 15, a mask of
        // 4000 shifted right by 14 leaves 1, so it is blocked.
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (number - 1)) & 1u;
    }
    return false;
}

ToolRun runTool(const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment,
                std::chrono::seconds timeLimit)
{
    // Each stream has its own pipe, and the parent closes its write ends after the fork; while it
    // held one open, read would never report the end of the stream.
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    }
    CStrings arguments(command);
    CStrings environment(environmentWith(extraEnvironment));
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outputPipe[1], 1);
        ::dup2(errorPipe[1], 2);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input >= 0)
            ::dup2(input, 0);
        ::close_range(3, ~0u, 0);
        ::execve(command.front().c_str(), arguments.get(), environment.get());
        _exit(127);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    ToolRun run;
    if (pid < 0) {
        ::close(outputPipe[0]);
        ::close(errorPipe[0]);
        throw std::runtime_error("cannot start " + command.front());
    }
    enrol(pid);
    const auto deadline = Clock::now() + timeLimit;
    pollfd streams[2] = {{outputPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
    std::string* collected[2] = {&run.output, &run.errors};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // -1 lets poll wait without limit. With a time limit the wait is at most a second: 2500 ms
        // left gives waits of up to 1000, 1000 and 500 ms. After the kill the loop goes on until
        // both pipes close, so output already written is still collected.
        int waitMs = -1;
        if (timeLimit.count() > 0 && !run.timedOut) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                ::kill(pid, SIGKILL);
                run.timedOut = true;
            } else {
                waitMs = static_cast<int>(std::min<long long>(left, 1000));
            }
        }
        const int ready = ::poll(streams, 2, waitMs);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int k = 0; k < 2; ++k) {
            // A closed stream has its descriptor set to -1, which poll ignores. Hang-ups and
            // errors are read too, because only the read that returns 0 or fails closes the stream
            // and brings the loop nearer its end.
            if (streams[k].fd < 0 || !(streams[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(streams[k].fd, buffer, sizeof buffer);
            if (got > 0) {
                collected[k]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(streams[k].fd);
                streams[k].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    // Reaping comes after the pipes are drained, since a program blocked on a full pipe would
    // never end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    forget(pid);
    run.end = endOf(status);
    return run;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& set, const std::vector<std::string>& removed)
{
    // Removal comes before setting, so a name in both lists ends up set. Text is split at its
    // first equals sign: "A=b=c" sets A to "b=c", and a bare "A" in the set list gives "A=". The
    // map leaves one entry per name, in sorted order.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& name : removed)
        variables.erase(name);
    for (const auto& text : set) {
        const auto equals = text.find('=');
        variables[text.substr(0, equals)] = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    }
    std::vector<std::string> environment;
    for (const auto& [name, value] : variables)
        environment.push_back(name + "=" + value);
    return environment;
}

void killEveryChild()
{
    // This only sends the signal. The entries stay in the set until the owner of each process
    // reaps it; runTool's programs are in the set as well.
    const std::lock_guard lock(gChildrenLock);
    for (const pid_t pid : gChildren)
        ::kill(pid, SIGKILL);
}

std::string signalName(int number)
{
    // The abbreviation comes without its prefix, "KILL" for 9, and is null for a number with no
    // name, which is then shown as a number.
    if (const char* abbreviation = ::sigabbrev_np(number))
        return std::string("SIG") + abbreviation;
    return "signal " + std::to_string(number);
}

std::string describe(const ProcessEnd& end)
{
    if (end.exited)
        return "exit status " + std::to_string(end.status);
    if (end.signal)
        return "killed by " + signalName(end.signal);
    return "still running";
}

}  // namespace ridgemark::soak

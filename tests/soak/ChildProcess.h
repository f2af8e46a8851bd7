#pragma once

// Programs started as separate processes, as the office system starts them: a working
// folder, a whole environment of their own and their output in files.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ridgemark::soak {

using Clock = std::chrono::steady_clock;

struct ProcessStart {
    std::filesystem::path program;
    std::vector<std::string> arguments;       // after the program's own name
    std::filesystem::path workingFolder;      // empty: the soak's own
    std::vector<std::string> environment;     // NAME=VALUE, the whole environment
    std::filesystem::path standardOutput;     // a file; empty: /dev/null
    std::filesystem::path standardError;      // a file; empty: /dev/null
};

// How a process ended.
struct ProcessEnd {
    bool exited = false;   // by itself, with a status
    int status = -1;       // when exited
    int signal = 0;        // the signal that ended it otherwise
};

// One running program. It is killed and reaped when the object goes, so that no desk
// outlives the soak.
class ChildProcess {
public:
    explicit ChildProcess(const ProcessStart& start);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    // Looks without waiting whether it has ended; true once it has (and from then on).
    bool poll();
    // Waits until it ends.
    const ProcessEnd& wait();
    bool running() const { return !end_; }
    const ProcessEnd& end() const { return *end_; }
    Clock::time_point ended() const { return ended_; }
    // Sends a signal while it runs; false when it had ended already.
    bool signal(int number);
    // Whether the process holds this signal blocked in its main thread (/proc); false when
    // it cannot be told (the process has gone).
    bool blocks(int number) const;

private:
    pid_t pid_ = -1;
    Clock::time_point started_;
    Clock::time_point ended_;
    std::optional<ProcessEnd> end_;
};

// A tool run to its end: its status and what it wrote.
struct ToolRun {
    ProcessEnd end;
    std::string output;
    std::string errors;
    bool timedOut = false;
    bool succeeded() const { return end.exited && end.status == 0; }
};

// Runs a program to its end with the soak's own environment and these variables added
// (NAME=VALUE), collecting its standard output and error. With a time limit, a program
// still running then is killed (timedOut).
ToolRun runTool(const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment = {},
                std::chrono::seconds timeLimit = std::chrono::seconds(0));

// The soak's environment with these variables set (NAME=VALUE) and those named removed.
std::vector<std::string> environmentWith(const std::vector<std::string>& set, const std::vector<std::string>& removed = {});

// Kills every ChildProcess still running, for a soak that must end at once.
void killEveryChild();

// "SIGKILL", "SIGTERM" ...
std::string signalName(int number);
// One line that shows how the process ended: "exit status 1", "killed by SIGKILL".
std::string describe(const ProcessEnd& end);

}  // namespace ridgemark::soak

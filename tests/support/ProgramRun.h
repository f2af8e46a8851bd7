#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QProcess;

namespace ridgemark::testing {

// One run of the real program, as the office system starts it.
struct ProgramRun {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
};

struct ProgramStart {
    std::filesystem::path program;                   // default: <build>/bin/ridgemark
    std::vector<std::string> words;
    std::filesystem::path workingFolder;             // default: the current directory
    std::map<std::string, std::string> environment;  // added to a display-less environment
    std::vector<std::string> unset;                  // then taken out of it
    int timeoutMs = 60000;
    // The error stream is a pipe whose reader has gone before the program starts, as when
    // the office system's log reader died: every write to it fails.
    bool brokenErrorStream = false;
};

// Runs the program without a display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed,
// so it must choose the offscreen platform itself) and with no settings file of the user's
// (RIDGEMARK_CONFIG removed, XDG_CONFIG_HOME an empty place in the working folder).
// Fails the test when the program does not end in time.
ProgramRun runProgram(const ProgramStart& start);

// Starts the program as runProgram does and returns while it runs (after it has started),
// for tests that watch or end it half-way. Fails the test when it cannot be started.
std::unique_ptr<QProcess> startProgram(const ProgramStart& start);

}  // namespace ridgemark::testing

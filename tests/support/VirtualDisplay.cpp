#include "VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ridgemark::testing {

namespace {

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

VirtualDisplay::VirtualDisplay()
{
    // Xvfb writes the number of the display it took to the descriptor given, once it is ready.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    server_ = ::fork();
    if (server_ == 0) {
        ::dup2(ready[1], 3);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    char c;
    while (server_ > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ready[0]);
    if (!number.empty())
        name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay()
{
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

bool VirtualDisplay::waitForWindow(const std::string& title, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (shell("DISPLAY=" + name_ + " xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool VirtualDisplay::saveScreenshot(const std::filesystem::path& file) const
{
    return shell("xwd -display " + name_ + " -root -silent | convert xwd:- '" + file.string() + "' 2>/dev/null");
}

}  // namespace ridgemark::testing

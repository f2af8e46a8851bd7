#include "VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ridgemark::testing {

namespace {

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

VirtualDisplay::VirtualDisplay()
{
    // A display number of its own, away from the low ones that other X servers of this
    // machine take (one in another file-system namespace shares the abstract socket names, and
    // a client asking for ":0" could reach it); Xvfb writes the number to the descriptor
    // given once it is ready, and nothing when that number is taken.
    std::random_device random;
    for (int attempt = 0; attempt < 10 && name_.empty(); ++attempt) {
        const std::string display = ":" + std::to_string(100 + random() % 800);
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        server_ = ::fork();
        if (server_ == 0) {
            ::dup2(ready[1], 3);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char c;
        while (server_ > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        } else if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
            server_ = -1;
        }
    }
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

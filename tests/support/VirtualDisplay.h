#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace ridgemark::testing {

// An X display of the test's own (Xvfb), for runs that show real windows: a message box a
// person would have to answer, say. Gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False when no X server could be started here (the test is then skipped).
    bool started() const { return !name_.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }
    // Waits up to the time given for a window of that exact title; true when one is shown.
    bool waitForWindow(const std::string& title, int timeoutMs) const;
    // A picture of the whole screen, as PNG, for people to look at.
    bool saveScreenshot(const std::filesystem::path& file) const;

private:
    pid_t server_ = -1;
    std::string name_;
};

}  // namespace ridgemark::testing

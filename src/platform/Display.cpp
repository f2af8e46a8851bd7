#include "platform/Display.h"

#include "platform/ConsoleMessages.h"
#include "platform/Environment.h"
#include "platform/DialogMessages.h"
#include "platform/Errors.h"
#include "platform/RecordingMessages.h"

#include <QGuiApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <iostream>
#include <string_view>

#ifndef _WIN32
#include <xcb/xcb.h>
#endif

namespace ridgemark::platform {

namespace {

std::string environment(const char* name) { return environmentValue(name).value_or(std::string()); }

}  // namespace

#ifndef _WIN32
namespace {

// How long the display may take to answer the program's own first connection, as opening
// the database is bounded: a frozen X server, or a stalled forward of one, accepts the
// connection and never answers, and the run must go on without it.
constexpr std::chrono::seconds kDisplayAnswerWait{5};

// The probe's outcome, shared with its thread, which a display that never answers keeps.
struct Probe {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<bool> answered;
};

}  // namespace

// Qt gives up on an X display that does not answer by ending the program; asked first, the
// program goes on as without a display instead.
bool xDisplayAnswers()
{
    // A display that did not answer once is not asked again (its probe may still wait).
    static std::atomic<bool> silent{false};
    if (silent)
        return false;
    const auto probe = std::make_shared<Probe>();
    std::thread([probe] {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool answers = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        const std::lock_guard<std::mutex> lock(probe->mutex);
        probe->answered = answers;
        probe->done.notify_all();
    }).detach();  // left to the end of the process when the display never answers
    std::unique_lock<std::mutex> lock(probe->mutex);
    if (!probe->done.wait_for(lock, kDisplayAnswerWait, [&] { return probe->answered.has_value(); })) {
        silent = true;
        return false;
    }
    return *probe->answered;
}

// The platforms that show windows on the display DISPLAY or WAYLAND_DISPLAY names. The others
// (eglfs, linuxfb, minimalegl: the machine's own screen; vnc ...) do not use it, and some end
// the program at their start when they cannot have their screen, instead of letting Qt try
// the next platform: they are never asked for.
bool showsOnANamedDisplay(std::string_view platform)
{
    const std::string_view name = platform.substr(0, platform.find(':'));
    return name == "xcb" || name.starts_with("wayland");
}

// The platforms QT_QPA_PLATFORM lists (separated by ';') that show on a named display.
std::string displayPlatformsOf(std::string_view given)
{
    std::string kept;
    while (!given.empty()) {
        const std::size_t end = given.find(';');
        const std::string_view platform = given.substr(0, end);
        if (showsOnANamedDisplay(platform))
            kept += (kept.empty() ? "" : ";") + std::string(platform);
        given = end == std::string_view::npos ? std::string_view() : given.substr(end + 1);
    }
    return kept;
}
#endif

std::string whyNoVisibleDisplay()
{
#ifdef _WIN32
    return hasVisibleDisplay() ? std::string() : std::string("QT_QPA_PLATFORM draws offscreen");
#else
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return "QT_QPA_PLATFORM=" + std::string(platform) + " draws offscreen";
    if (!platform.empty() && displayPlatformsOf(platform).empty())
        return "QT_QPA_PLATFORM=" + std::string(platform) + " shows no window on a display that DISPLAY or "
               "WAYLAND_DISPLAY names";
    if (!environment("WAYLAND_DISPLAY").empty())
        return {};
    const std::string display = environment("DISPLAY");
    if (display.empty())
        return "no DISPLAY or WAYLAND_DISPLAY is set";
    if (!xDisplayAnswers())
        return "the X display \"" + std::string(display) + "\" named by DISPLAY did not answer";
    return {};
#endif
}

bool hasVisibleDisplay()
{
#ifdef _WIN32
    return environment("QT_QPA_PLATFORM") != "offscreen";
#else
    const std::string platform = environment("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return false;
    if (!platform.empty() && displayPlatformsOf(platform).empty())
        return false;
    if (!environment("WAYLAND_DISPLAY").empty())
        return true;
    return !environment("DISPLAY").empty() && xDisplayAnswers();
#endif
}

namespace {

// The platforms Qt is asked for before the offscreen one, as QT_QPA_PLATFORM lists them.
std::string platformsForTheDisplay()
{
    const std::string given = environment("QT_QPA_PLATFORM");
#ifndef _WIN32
    if (!given.empty() && given != "offscreen")
        return displayPlatformsOf(given);
#endif
    if (!given.empty())
        return std::string(given);
    std::string platforms;
    if (!environment("DISPLAY").empty())
        platforms = "xcb";
    if (!environment("WAYLAND_DISPLAY").empty())
        platforms += platforms.empty() ? "wayland" : ";wayland";
    return platforms;
}

}  // namespace

void allowOffscreenFallback(bool visibleDisplay)
{
    if (!visibleDisplay) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return;
    }
    ::setenv("QT_QPA_PLATFORM", (platformsForTheDisplay() + ";offscreen").c_str(), 1);
}

std::optional<std::string> settleStartedPlatform()
{
    const QString started = QGuiApplication::platformName();
    const std::string asked = platformsForTheDisplay();
    if (started != QLatin1String("offscreen") && started != QLatin1String("minimal"))
        return std::nullopt;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string_view fallback = ";offscreen";
    if (asked == "offscreen")
        return std::string();
    const std::string tried = asked.ends_with(fallback) ? asked.substr(0, asked.size() - fallback.size()) : asked;
    std::string where;
    if (!environment("WAYLAND_DISPLAY").empty())
        where += " WAYLAND_DISPLAY=" + std::string(environment("WAYLAND_DISPLAY"));
    if (!environment("DISPLAY").empty())
        where += " DISPLAY=" + std::string(environment("DISPLAY"));
    return "Qt could not start its platform " + tried + " (" + (where.empty() ? std::string(" no display") : where)
           .substr(1) + "): the display named did not answer, or the platform is not installed";
}

std::unique_ptr<Messages> createSessionMessages(const MessagesChoice& choice)
{
    constexpr char kAccepted[] = "the accepted values are dialog, console and record:<file>, a file that can be written";
    switch (choice.kind) {
    case MessagesChoice::Kind::Record:
        try {
            return std::make_unique<RecordingMessages>(choice.recordFile);
        } catch (const InOutError& error) {
            throw MessagesChoiceError("RIDGEMARK_MESSAGES=" + choice.value + " cannot be used: " + error.what() + "; "
                                      + kAccepted);
        }
    case MessagesChoice::Kind::Dialog:
        // A box nobody can see would wait for ever, after a commit too.
        if (!hasVisibleDisplay())
            throw MessagesChoiceError("RIDGEMARK_MESSAGES=dialog needs a display, and there is none ("
                                      + whyNoVisibleDisplay() + "): nobody would see its message boxes; use "
                                      "console or record:<file>, or leave it unset");
        return std::make_unique<DialogMessages>();
    case MessagesChoice::Kind::Console:
        return std::make_unique<ConsoleMessages>(std::cerr);
    case MessagesChoice::Kind::NotAccepted:
        throw MessagesChoiceError("RIDGEMARK_MESSAGES=" + choice.value + " is not an accepted value; " + kAccepted);
    case MessagesChoice::Kind::ByDisplay:
        break;
    }
    return createDisplayMessages();
}

std::unique_ptr<Messages> createDisplayMessages()
{
    if (!hasVisibleDisplay())
        return std::make_unique<ConsoleMessages>(std::cerr);
    return std::make_unique<DialogMessages>();
}

}  // namespace ridgemark::platform

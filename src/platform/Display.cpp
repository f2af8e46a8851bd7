#include "platform/Display.h"

#include "platform/ConsoleMessages.h"
#include "platform/DialogMessages.h"
#include "platform/Errors.h"
#include "platform/RecordingMessages.h"

#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <string_view>

#ifndef _WIN32
#include <xcb/xcb.h>
#endif

namespace ridgemark::platform {

namespace {

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

}  // namespace

#ifndef _WIN32
// Qt gives up on an X display that does not answer by ending the program; asked first, the
// program goes on as without a display instead.
bool xDisplayAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}
#endif

std::string whyNoVisibleDisplay()
{
#ifdef _WIN32
    return hasVisibleDisplay() ? std::string() : std::string("QT_QPA_PLATFORM draws offscreen");
#else
    const std::string_view platform = environment("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return "QT_QPA_PLATFORM=" + std::string(platform) + " draws offscreen";
    if (!environment("WAYLAND_DISPLAY").empty())
        return {};
    const std::string_view display = environment("DISPLAY");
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
    const std::string_view platform = environment("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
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
    const std::string_view given = environment("QT_QPA_PLATFORM");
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

std::unique_ptr<Messages> createSessionMessages()
{
    constexpr char kAccepted[] = "the accepted values are dialog, console and record:<file>, a file that can be written";
    const std::string_view mode = environment("RIDGEMARK_MESSAGES");
    constexpr std::string_view recordPrefix = "record:";
    if (mode.starts_with(recordPrefix)) {
        try {
            return std::make_unique<RecordingMessages>(std::string(mode.substr(recordPrefix.size())));
        } catch (const InOutError& error) {
            throw MessagesChoiceError("RIDGEMARK_MESSAGES=" + std::string(mode) + " cannot be used: " + error.what() +
                                      "; " + kAccepted);
        }
    }
    if (mode == "dialog") {
        // A box nobody can see would wait for ever, after a commit too.
        if (!hasVisibleDisplay())
            throw MessagesChoiceError("RIDGEMARK_MESSAGES=dialog needs a display, and there is none ("
                                      + whyNoVisibleDisplay() + "): nobody would see its message boxes; use "
                                      "console or record:<file>, or leave it unset");
        return std::make_unique<DialogMessages>();
    }
    if (mode == "console")
        return std::make_unique<ConsoleMessages>(std::cerr);
    if (!mode.empty())
        throw MessagesChoiceError("RIDGEMARK_MESSAGES=" + std::string(mode) + " is not an accepted value; " +
                                  kAccepted);
    return createDisplayMessages();
}

std::unique_ptr<Messages> createDisplayMessages()
{
    if (!hasVisibleDisplay())
        return std::make_unique<ConsoleMessages>(std::cerr);
    return std::make_unique<DialogMessages>();
}

}  // namespace ridgemark::platform

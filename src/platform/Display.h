#pragma once

#include "platform/Messages.h"
#include "platform/MessagesChoice.h"

#include <memory>
#include <optional>
#include <string>
#include <stdexcept>

namespace ridgemark::platform {

// True when windows can be seen: a display is named and Qt is not told to draw offscreen.
bool hasVisibleDisplay();

// Why no window can be seen ("no DISPLAY or WAYLAND_DISPLAY", "the X display \":9\" named
// by DISPLAY did not answer", ...); empty when one can.
std::string whyNoVisibleDisplay();

// Asks Qt, before it starts, for the platform it would take (QT_QPA_PLATFORM as given, or the
// display's: xcb for DISPLAY, wayland for WAYLAND_DISPLAY) and, should that one not start
// (no compositor, a display that refuses Qt's own connection, a platform that is not there),
// for the offscreen platform after it, so that Qt never ends the program at its start.
// Without a visible display (as hasVisibleDisplay or whyNoVisibleDisplay said, once: a
// display may answer one connection and refuse the next) the offscreen platform is the only
// one asked for.
void allowOffscreenFallback(bool visibleDisplay);

// After Qt started: nothing when it took a platform that shows windows; otherwise why not
// (the platforms asked for that did not start), and from then on the session counts as one
// without a display (createDisplayMessages answers the console). Empty reason when no
// display was asked for in the first place.
std::optional<std::string> settleStartedPlatform();

// RIDGEMARK_MESSAGES asks for messages that cannot be had: a value that is none of the
// accepted ones, or a recording without a file that can be written.
class MessagesChoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The messages for this session, as RIDGEMARK_MESSAGES chose: dialogs, the console, or a
// recording into the file named (every event, answering No); left to the display, as in
// createDisplayMessages. Throws MessagesChoiceError, naming the variable and its accepted
// values, for a value not accepted or a file that cannot be written, and for dialogs without
// a display to show them on.
std::unique_ptr<Messages> createSessionMessages(const MessagesChoice& choice);

// Dialogs when a display is visible and the console otherwise, so a batch run never waits
// on a box that nobody can see.
std::unique_ptr<Messages> createDisplayMessages();

}  // namespace ridgemark::platform

#pragma once

#include "platform/Messages.h"

#include <memory>
#include <stdexcept>

namespace ridgemark::platform {

// True when windows can be seen: a display is named and Qt is not told to draw offscreen.
bool hasVisibleDisplay();

// Without a display Qt would refuse to start; the offscreen platform lets the program run
// (and draw) all the same. An explicit QT_QPA_PLATFORM is left alone.
void selectOffscreenPlatformWithoutDisplay();

// RIDGEMARK_MESSAGES asks for messages that cannot be had: a value that is none of the
// accepted ones, or a recording without a file that can be written.
class MessagesChoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The messages for this session. RIDGEMARK_MESSAGES chooses: "dialog", "console", or
// "record:<file>" (records every event into that file and answers No); without it (or
// empty), the display decides as in createDisplayMessages. Throws MessagesChoiceError,
// naming the variable and its accepted values, for anything else, and for dialogs without a
// display to show them on.
std::unique_ptr<Messages> createSessionMessages();

// Dialogs when a display is visible and the console otherwise, so a batch run never waits
// on a box that nobody can see.
std::unique_ptr<Messages> createDisplayMessages();

}  // namespace ridgemark::platform

#pragma once

#include "platform/Messages.h"

#include <memory>

namespace ridgemark::platform {

// True when windows can be seen: a display is named and Qt is not told to draw offscreen.
bool hasVisibleDisplay();

// Without a display Qt would refuse to start; the offscreen platform lets the program run
// (and draw) all the same. An explicit QT_QPA_PLATFORM is left alone.
void selectOffscreenPlatformWithoutDisplay();

// The messages for this session. RIDGEMARK_MESSAGES chooses: "dialog", "console", or
// "record:<file>" (records every event into that file and answers No); without it, dialogs
// when a display is visible and the console otherwise, so a batch run never waits on a box
// that nobody can see.
std::unique_ptr<Messages> createSessionMessages();

}  // namespace ridgemark::platform

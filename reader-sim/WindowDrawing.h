#pragma once

// Drawing the reader's live image into a window of the program (the finger panel of
// capture window style 1). On X11 (DISPLAY set) the image goes into the window through
// XCB with checked requests: a window id that is not a window of the display only makes
// the drawing skip, never an error handler or a crash. Without a display nothing is drawn.

#include <cstdint>

namespace ridgemark::readersim {

// Shows the finger settling on the glass: a few frames, each darker, scaled to fit the
// window. Returns whether anything was drawn.
bool drawLiveImage(std::uint32_t window, const std::uint8_t* grey, unsigned width, unsigned height);

}  // namespace ridgemark::readersim

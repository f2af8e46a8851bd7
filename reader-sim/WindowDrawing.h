#pragma once

// Drawing the reader's live image into a window of the program (the finger panel of
// capture window style 1). On X11 (DISPLAY set) the picture goes into a window of the
// reader's own, laid over the program's window and as large as it, whose background is the
// picture: the X server paints it again by itself whenever that part of the screen is laid
// bare (after a dialog covered the panel), and the program repainting its own window cannot
// erase it, as drawing into a window stops at its child windows. The picture stays until the
// next drawing or until its display goes (with the library's instance). Requests are
// checked: a window id that is not a window of the display only makes the drawing skip,
// never an error handler or a crash. Without a display nothing is drawn.

#include <cstdint>
#include <memory>

namespace ridgemark::readersim {

class LiveImageDisplay {
public:
    LiveImageDisplay();
    ~LiveImageDisplay();
    LiveImageDisplay(const LiveImageDisplay&) = delete;
    LiveImageDisplay& operator=(const LiveImageDisplay&) = delete;

    // Shows the finger settling on the glass in the window: a few frames, each darker, the
    // image scaled to fit. Replaces the picture shown before. Returns whether it was drawn.
    bool show(std::uint32_t window, const std::uint8_t* grey, unsigned width, unsigned height);

private:
    struct Display;
    std::unique_ptr<Display> display_;
};

}  // namespace ridgemark::readersim

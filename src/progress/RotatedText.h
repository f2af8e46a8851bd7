#pragma once

namespace ridgemark::progress {

// Where a caption turned by an angle starts and how big a box it covers.
struct RotatedPlacement {
    int dx = 0;      // added to the left edge
    int dy = 0;      // added to the top edge
    int width = 0;   // the box of the turned text
    int height = 0;
    bool operator==(const RotatedPlacement&) const = default;
};

// For an angle of 1 to 360 degrees counter-clockwise and the caption's unturned extent
// cx by cy: the start offsets by quadrant, chosen so the turned text stays inside its box,
// and the box. Every product is truncated toward zero.
RotatedPlacement PlaceRotatedText(int angle, int cx, int cy);

}  // namespace ridgemark::progress

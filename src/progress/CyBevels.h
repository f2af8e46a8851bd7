#pragma once

#include "progress/TColor.h"

#include <QPainter>
#include <QRect>
#include <vector>

namespace ridgemark::progress {

enum class TBevelCut { bcLowered, bcRaised };

// One bevel of a component-pack control: a frame of some width whose top and left lines are
// in the highlight colour and right and bottom lines in the shadow colour when raised, the
// other way round when lowered. The defaults are raised, one pixel, button highlight and
// button shadow.
struct TcyBevel {
    TBevelCut BevelCut = TBevelCut::bcRaised;
    int Width = 1;
    TColor HighlightColor = clBtnHighlight;
    TColor ShadowColor = clBtnShadow;
    bool operator==(const TcyBevel&) const = default;
};

using TcyBevels = std::vector<TcyBevel>;

// A one-pixel frame on the rectangle's outermost pixels: top and left lines in one colour,
// right and bottom lines in the other.
void DrawBevelFrame(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

// Draws the bevels from the outside in and returns what is left inside them.
QRect DrawBevels(QPainter& painter, QRect rect, const TcyBevels& bevels);

}  // namespace ridgemark::progress

#pragma once

#include "progress/TColor.h"
#include "progress/TFont.h"

#include <QString>

namespace ridgemark::progress {

// What the markup layout needs of a canvas: measuring and drawing runs of text in the
// current font, whose style and colour it switches.
class MarkupCanvas {
public:
    virtual ~MarkupCanvas() = default;

    // Width in pixels of a run of text in the current font, on one line.
    virtual int TextWidth(const QString& text) = 0;
    // Height in pixels of a text in the current font.
    virtual int TextHeight(const QString& text) = 0;
    // Draws a run with its top left at (x, y), in the font's colour, without background.
    virtual void TextOut(int x, int y, const QString& text) = 0;

    virtual TFontStyles FontStyle() const = 0;
    virtual void SetFontStyle(TFontStyles style) = 0;
    virtual TColor FontColor() const = 0;
    virtual void SetFontColor(TColor color) = 0;
};

}  // namespace ridgemark::progress

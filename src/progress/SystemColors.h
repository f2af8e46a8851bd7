#pragma once

#include "progress/TColor.h"

#include <QColor>
#include <QPalette>

namespace ridgemark::progress {

// The colour a TColor stands for on this desktop. Plain colours are their three low bytes;
// a system colour is taken from the palette (the role of each index is listed in
// SystemColors.cpp); other high bytes (clNone, clDefault) keep their three low bytes.
QColor ColorToQColor(TColor color, const QPalette& palette);

// The same with the application's palette: the desktop's colours.
QColor ColorToQColor(TColor color);

// A plain TColor for a colour on the screen.
TColor QColorToColor(const QColor& color);

}  // namespace ridgemark::progress

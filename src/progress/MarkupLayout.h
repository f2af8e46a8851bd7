#pragma once

#include "progress/ColorShading.h"
#include "progress/MarkupCanvas.h"
#include "progress/TColor.h"
#include "progress/TextAlignment.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

namespace ridgemark::progress {

// Inline markup: lines of text in which <b> </b> <i> </i> <u> </u> switch bold, italic and
// underline, <c:token> sets a colour and </c> goes back to the base colour. Tag words match
// in any letter case; a "<" that starts no tag is text.

// Draws a caption line by line into the target rectangle. Line i starts i times the height
// of "W" below the top; each line is placed by the alignment, starts in the canvas's font
// style and the base colour, and gives both back at its end. Colours named in tags are
// shaded; the base colour is not.
void DrawMarkup(MarkupCanvas& canvas, const QRect& target, const QString& caption,
                TAlignment alignment, TColor baseColor, Shading shading);

// Width of one line with its tags applied, plus two pixels of margin on each side.
int MeasureMarkupLine(MarkupCanvas& canvas, const QString& line, TColor baseColor);

// The lines of a caption, split at CR, LF and CR LF; an empty caption has none.
QStringList SplitMarkupLines(const QString& caption);

// A colour token: a name from the colour table without its "cl" prefix ("Red", "btnface"),
// or "$" and a hexadecimal TColor ("$0000FF" is red). Nothing when it does not convert.
std::optional<TColor> MarkupColorToken(const QString& token);

}  // namespace ridgemark::progress

/*
 * Draws bevels as one-pixel rings from the outside in, shrinking the rectangle after each ring, so
 * the next bevel and the caller get what is left.
 */
#include "progress/CyBevels.h"

#include "progress/SystemColors.h"

namespace ridgemark::progress {

void DrawBevelFrame(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    // Drawn second, so the top right and bottom left corner pixels take this colour.
    painter.setPen(bottomRight);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

QRect DrawBevels(QPainter& painter, QRect rect, const TcyBevels& bevels)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const TcyBevel& bevel : bevels) {
        const bool raised = bevel.BevelCut == TBevelCut::bcRaised;
        const QColor topLeft = ColorToQColor(raised ? bevel.HighlightColor : bevel.ShadowColor);
        const QColor bottomRight = ColorToQColor(raised ? bevel.ShadowColor : bevel.HighlightColor);
        // Rings stop once no pixels are left: a bevel five wide on a 4 by 4 rectangle draws two.
        for (int i = 0; i < bevel.Width && rect.width() > 0 && rect.height() > 0; ++i) {
            DrawBevelFrame(painter, rect, topLeft, bottomRight);
            rect.adjust(1, 1, -1, -1);
        }
    }
    painter.restore();
    return rect;
}

}  // namespace ridgemark::progress

#pragma once

#include "progress/MarkupCanvas.h"
#include "progress/TColor.h"
#include "progress/TFont.h"

#include <QFlags>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace ridgemark::progress {

enum class TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
    bool operator==(const TPen&) const = default;
};

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
    bool operator==(const TBrush&) const = default;
};

// The format of the system's text-drawing call. Left alignment and top placement are the
// absence of the other flags; VCenter and Bottom act only together with SingleLine.
enum class DrawTextFlag {
    ExpandTabs = 0x1,
    WordBreak = 0x2,
    Center = 0x4,
    Right = 0x8,
    NoPrefix = 0x10,
    EndEllipsis = 0x20,
    PathEllipsis = 0x40,
    SingleLine = 0x80,
    VCenter = 0x100,
    Bottom = 0x200,
};
Q_DECLARE_FLAGS(DrawTextFlags, DrawTextFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(DrawTextFlags)

// A control's drawing surface, as the window framework's canvas offers it: a font with a
// colour, a pen, a brush, and the system's text and line drawing.
class Canvas : public MarkupCanvas {
public:
    virtual const TFont& Font() const = 0;
    virtual void SetFont(const TFont& font) = 0;
    virtual void SetPen(const TPen& pen) = 0;
    virtual void SetBrush(const TBrush& brush) = 0;

    // Fills a rectangle with the brush colour.
    virtual void FillRect(const QRect& rect) = 0;
    // An outline in the pen over the box (its outermost pixels included), filled with the
    // brush unless the brush is clear.
    virtual void Rectangle(const QRect& box) = 0;
    // A line from the pen position to a point, the point itself not drawn.
    virtual void MoveTo(QPoint point) = 0;
    virtual void LineTo(QPoint point) = 0;

    // Draws text into a rectangle with the given format, without background.
    virtual void DrawText(const QString& text, const QRect& rect, DrawTextFlags flags) = 0;
    // The rectangle that DrawText would fill: the given one's top left, and the text's
    // width (wrapped at the given width with WordBreak) and height.
    virtual QRect CalcTextRect(const QString& text, const QRect& rect, DrawTextFlags flags) = 0;
    // Width and height of a whole text on one line, unrotated.
    virtual QSize TextExtent(const QString& text) = 0;
    // Draws text turned by an angle in tenths of a degree counter-clockwise about its top
    // left, which is at the point.
    virtual void TextOutRotated(QPoint point, const QString& text, int escapementTenths) = 0;
};

}  // namespace ridgemark::progress

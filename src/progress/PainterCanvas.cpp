/*
 * Carries out canvas calls with a QPainter. Font, pen, brush and pen position are kept here and
 * applied to the painter when something is drawn, with colours resolved through the palette at
 * that moment. The font metrics must follow the font, because measuring, ellipsis and the step
 * from a text's top edge to its baseline rest on them. Shapes and turned text save and restore the
 * painter, while plain text leaves its font and pen set.
 */
#include "progress/PainterCanvas.h"

#include "progress/SystemColors.h"

#include <QGuiApplication>
#include <QRegularExpression>

namespace ridgemark::progress {

namespace {

int qtTextFlags(DrawTextFlags flags)
{
    int qt = 0;
    if (flags.testFlag(DrawTextFlag::Center))
        qt |= Qt::AlignHCenter;
    else if (flags.testFlag(DrawTextFlag::Right))
        qt |= Qt::AlignRight;
    else
        qt |= Qt::AlignLeft;
    // Vertical centring and bottom alignment count only together with SingleLine, which also
    // switches word wrap off.
    if (flags.testFlag(DrawTextFlag::SingleLine)) {
        qt |= Qt::TextSingleLine;
        if (flags.testFlag(DrawTextFlag::VCenter))
            qt |= Qt::AlignVCenter;
        else if (flags.testFlag(DrawTextFlag::Bottom))
            qt |= Qt::AlignBottom;
        else
            qt |= Qt::AlignTop;
    } else {
        qt |= Qt::AlignTop;
        if (flags.testFlag(DrawTextFlag::WordBreak))
            qt |= Qt::TextWordWrap;
    }
    if (flags.testFlag(DrawTextFlag::ExpandTabs))
        qt |= Qt::TextExpandTabs;
    if (!flags.testFlag(DrawTextFlag::NoPrefix))
        qt |= Qt::TextShowMnemonic;
    return qt;
}

Qt::PenStyle qtPenStyle(TPenStyle style)
{
    switch (style) {
    case TPenStyle::psSolid: return Qt::SolidLine;
    case TPenStyle::psDash: return Qt::DashLine;
    case TPenStyle::psDot: return Qt::DotLine;
    case TPenStyle::psDashDot: return Qt::DashDotLine;
    case TPenStyle::psDashDotDot: return Qt::DashDotDotLine;
    case TPenStyle::psClear: return Qt::NoPen;
    case TPenStyle::psInsideFrame: return Qt::SolidLine;
    }
    // Reached only by a value outside the enumeration.
    return Qt::SolidLine;
}

// A path shortened in its middle: the last part (from the last separator) is kept whole as
// long as it fits, and the beginning is cut with an ellipsis.
QString elidePath(const QString& text, const QFontMetrics& metrics, int width, int mnemonicFlag)
{
    const qsizetype separator = std::max(text.lastIndexOf(QLatin1Char('\\')), text.lastIndexOf(QLatin1Char('/')));
    // With no separator, or one only at the very start, there is no beginning to cut, so the
    // middle is shortened instead.
    if (separator <= 0)
        return metrics.elidedText(text, Qt::ElideMiddle, width, mnemonicFlag);
    const QString tail = text.mid(separator);
    // The tail includes its separator. With a width of 100 and a tail of 60, the beginning gets
    // 40.
    const int headWidth = width - metrics.horizontalAdvance(tail);
    // When no more than the ellipsis would fit before the tail, the whole text is cut from the
    // left, so the end of the last part stays readable.
    if (headWidth <= metrics.horizontalAdvance(QStringLiteral("\u2026")))
        return metrics.elidedText(text, Qt::ElideLeft, width, mnemonicFlag);
    return metrics.elidedText(text.left(separator), Qt::ElideRight, headWidth, mnemonicFlag) + tail;
}

}  // namespace

PainterCanvas::PainterCanvas(QPainter& painter) : PainterCanvas(painter, QGuiApplication::palette()) {}

// The painter must outlive the canvas. Members are initialised in the order of their declaration,
// so font_ must be declared before qfont_, and qfont_ before metrics_.
PainterCanvas::PainterCanvas(QPainter& painter, const QPalette& palette)
    : painter_(painter), palette_(palette), qfont_(font_.toQFont()), metrics_(qfont_, painter.device())
{
}

QColor PainterCanvas::resolve(TColor color) const { return ColorToQColor(color, palette_); }

void PainterCanvas::SetFont(const TFont& font)
{
    // A change of colour alone keeps the Qt font and its metrics, since the colour is read from
    // font_ at each drawing. A new field of TFont that affects the glyphs must join this
    // comparison.
    const bool shapeChanged = font.Name != font_.Name || font.Height != font_.Height || font.Style != font_.Style;
    font_ = font;
    if (shapeChanged) {
        qfont_ = font_.toQFont();
        metrics_ = QFontMetrics(qfont_, painter_.device());
    }
}

void PainterCanvas::SetFontStyle(TFontStyles style)
{
    TFont font = font_;
    font.Style = style;
    // Going through SetFont renews the metrics, so that markup runs are measured in the style they
    // are drawn in.
    SetFont(font);
}

int PainterCanvas::TextWidth(const QString& text) { return metrics_.horizontalAdvance(text); }

// The height is that of the font, whatever the text, so an empty text has the same height.
int PainterCanvas::TextHeight(const QString&) { return metrics_.height(); }

QSize PainterCanvas::TextExtent(const QString& text) { return {TextWidth(text), metrics_.height()}; }

void PainterCanvas::TextOut(int x, int y, const QString& text)
{
    painter_.setFont(qfont_);
    painter_.setPen(resolve(font_.Color));
    // Qt places text by its baseline, while callers give the top: with an ascent of 12, a top of
    // 10 puts the baseline at 22.
    painter_.drawText(QPoint(x, y + metrics_.ascent()), text);
}

void PainterCanvas::TextOutRotated(QPoint point, const QString& text, int escapementTenths)
{
    painter_.save();
    painter_.setFont(qfont_);
    painter_.setPen(resolve(font_.Color));
    // Moving the origin first makes the text turn around the given point; restore then undoes both
    // the move and the turn.
    painter_.translate(point);
    painter_.rotate(-escapementTenths / 10.0);  // Qt turns clockwise, the system counter-clockwise
    painter_.drawText(QPoint(0, metrics_.ascent()), text);
    painter_.restore();
}

QPen PainterCanvas::qtPen() const
{
    QPen pen(resolve(pen_.Color));
    // Negative widths become 0, which Qt draws as a one-pixel line.
    pen.setWidth(std::max(0, pen_.Width));
    pen.setStyle(qtPenStyle(pen_.Style));
    return pen;
}

void PainterCanvas::FillRect(const QRect& rect)
{
    // With a clear brush nothing is painted.
    if (brush_.Style == TBrushStyle::bsSolid)
        painter_.fillRect(rect, resolve(brush_.Color));
}

void PainterCanvas::Rectangle(const QRect& box)
{
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(qtPen());
    if (brush_.Style == TBrushStyle::bsSolid)
        painter_.setBrush(resolve(brush_.Color));
    else
        painter_.setBrush(Qt::NoBrush);
    // A one-pixel pen over drawRect(w - 1, h - 1) covers exactly the box's outer pixels.
    painter_.drawRect(box.adjusted(0, 0, -1, -1));
    painter_.restore();
}

void PainterCanvas::LineTo(QPoint point)
{
    const QPoint from = penPosition_;
    // The position moves even when nothing is drawn, so the next LineTo starts from here.
    penPosition_ = point;
    if (from == point)
        return;
    // The end point is left out: step back one pixel along the line's main direction.
    const QPoint delta = point - from;
    QPoint last = point;
    // A line from (0, 0) to (10, 0) is drawn up to (9, 0), and one from (10, 0) to (0, 0) up to
    // (1, 0).
    if (std::abs(delta.x()) >= std::abs(delta.y()))
        last.rx() -= delta.x() > 0 ? 1 : -1;
    else
        last.ry() -= delta.y() > 0 ? 1 : -1;
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setPen(qtPen());
    painter_.drawLine(from, last);
    painter_.restore();
}

QString PainterCanvas::shapedText(const QString& text, const QRect& rect, DrawTextFlags flags) const
{
    const bool ellipsis = flags.testFlag(DrawTextFlag::EndEllipsis) || flags.testFlag(DrawTextFlag::PathEllipsis);
    const bool singleLine = flags.testFlag(DrawTextFlag::SingleLine);
    // Wrapped text is returned whole, since it continues on further lines instead of being
    // shortened.
    if (!ellipsis || (!singleLine && flags.testFlag(DrawTextFlag::WordBreak)))
        return text;
    const int mnemonic = flags.testFlag(DrawTextFlag::NoPrefix) ? 0 : int(Qt::TextShowMnemonic);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    // A single line turns each break into a space, and otherwise each line is shortened by itself.
    // The pattern tries CR LF first, so that the pair makes one break and not two.
    QStringList lines = singleLine ? QStringList{QString(text).replace(lineBreak, QStringLiteral(" "))}
                                   : text.split(lineBreak);
    for (QString& line : lines) {
        if (metrics_.horizontalAdvance(line) <= rect.width())
            continue;
        line = flags.testFlag(DrawTextFlag::PathEllipsis)
            ? elidePath(line, metrics_, rect.width(), mnemonic)
            : metrics_.elidedText(line, Qt::ElideRight, rect.width(), mnemonic);
    }
    return lines.join(QLatin1Char('\n'));
}

void PainterCanvas::DrawText(const QString& text, const QRect& rect, DrawTextFlags flags)
{
    painter_.setFont(qfont_);
    painter_.setPen(resolve(font_.Color));
    // The text is shortened first, so Qt only has to align it or wrap it.
    painter_.drawText(rect, qtTextFlags(flags), shapedText(text, rect, flags));
}

QRect PainterCanvas::CalcTextRect(const QString& text, const QRect& rect, DrawTextFlags flags)
{
    // Alignment would move the measured box inside the rectangle, so it is taken out and left and
    // top are used. Only the size is kept: text measuring 80 by 16 in a rectangle at (10, 5) gives
    // a box at (10, 5) of that size. The width still limits wrapping and ellipsis, but the given
    // height plays no part.
    const int qt = qtTextFlags(flags) & ~(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
    const QRect bounds = metrics_.boundingRect(QRect(rect.topLeft(), QSize(rect.width(), 0)),
                                               qt | Qt::AlignLeft | Qt::AlignTop, shapedText(text, rect, flags));
    return QRect(rect.topLeft(), bounds.size());
}

}  // namespace ridgemark::progress

/*
 * Measures text by fixed character sizes and, instead of drawing, appends a record of each
 * operation to one list in the order made. Font, pen and brush are current state, read at the
 * moment of drawing, so a later change does not alter earlier records. Setting them, moving the
 * pen and measuring record nothing.
 */
#include "RecordingCanvas.h"

namespace ridgemark::progress::testing {

int RecordingCanvas::TextWidth(const QString& text)
{
    const bool bold = font_.Style.testFlag(TFontStyle::fsBold);
    return static_cast<int>(text.size()) * (bold ? kBoldCharWidth : kCharWidth);
}

// The text is ignored, so an empty string is as high as any other.
int RecordingCanvas::TextHeight(const QString&)
{
    return font_.Style.testFlag(TFontStyle::fsBold) ? kBoldLineHeight : kLineHeight;
}

QSize RecordingCanvas::TextExtent(const QString& text) { return {TextWidth(text), TextHeight(text)}; }

RecordingCanvas::Call RecordingCanvas::textCall(Kind kind, const QString& text) const
{
    // Value-initialised, so the fields this kind of call does not use stay empty.
    Call call{};
    call.kind = kind;
    call.text = text;
    call.color = font_.Color;
    call.style = font_.Style;
    call.pen = pen_;
    return call;
}

void RecordingCanvas::TextOut(int x, int y, const QString& text)
{
    Call call = textCall(Kind::TextOut, text);
    call.point = {x, y};
    calls_.push_back(call);
}

void RecordingCanvas::TextOutRotated(QPoint point, const QString& text, int escapementTenths)
{
    Call call = textCall(Kind::TextOutRotated, text);
    call.point = point;
    call.escapement = escapementTenths;
    calls_.push_back(call);
}

void RecordingCanvas::DrawText(const QString& text, const QRect& rect, DrawTextFlags flags)
{
    Call call = textCall(Kind::DrawText, text);
    call.rect = rect;
    call.flags = flags;
    calls_.push_back(call);
}

QRect RecordingCanvas::CalcTextRect(const QString& text, const QRect& rect, DrawTextFlags)
{
    // Ignores the flags and the size of the given rectangle: text is never wrapped or cut, and
    // only the top left corner is kept.
    return QRect(rect.topLeft(), TextExtent(text));
}

RecordingCanvas::Call RecordingCanvas::shapeCall(Kind kind, TColor color) const
{
    Call call{};
    call.kind = kind;
    call.color = color;
    call.pen = pen_;
    return call;
}

void RecordingCanvas::FillRect(const QRect& rect)
{
    Call call = shapeCall(Kind::FillRect, brush_.Color);
    call.rect = rect;
    calls_.push_back(call);
}

void RecordingCanvas::Rectangle(const QRect& box)
{
    Call call = shapeCall(Kind::Rectangle, pen_.Color);
    call.rect = box;
    calls_.push_back(call);
}

void RecordingCanvas::LineTo(QPoint point)
{
    Call call = shapeCall(Kind::Line, pen_.Color);
    call.point = penPosition_;
    call.to = point;
    calls_.push_back(call);
    // The end becomes the next start, so several LineTo calls after one MoveTo form a connected
    // path.
    penPosition_ = point;
}

// Returns copies in drawing order, so tests can index them by position.
std::vector<RecordingCanvas::Call> RecordingCanvas::calls(Kind kind) const
{
    std::vector<Call> chosen;
    for (const Call& call : calls_)
        if (call.kind == kind)
            chosen.push_back(call);
    return chosen;
}

}  // namespace ridgemark::progress::testing

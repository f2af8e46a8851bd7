#pragma once

#include "progress/Canvas.h"

#include <QList>
#include <vector>

namespace ridgemark::progress::testing {

// A canvas that records what is drawn on it, with a font of fixed metrics: every character
// is 6 pixels wide (8 in bold), and a line is 10 pixels high (13 in bold).
class RecordingCanvas final : public Canvas {
public:
    enum class Kind { TextOut, DrawText, TextOutRotated, FillRect, Rectangle, Line };
    struct Call {
        Kind kind;
        QString text;
        QPoint point;   // TextOut, TextOutRotated: where; Line: from
        QPoint to;      // Line: to
        QRect rect;     // DrawText, FillRect, Rectangle
        TColor color;   // font colour for text, pen colour for outlines, brush colour for fills
        TFontStyles style;
        DrawTextFlags flags;
        int escapement = 0;
        TPen pen;
    };

    static constexpr int kCharWidth = 6;
    static constexpr int kBoldCharWidth = 8;
    static constexpr int kLineHeight = 10;
    static constexpr int kBoldLineHeight = 13;

    int TextWidth(const QString& text) override;
    int TextHeight(const QString& text) override;
    void TextOut(int x, int y, const QString& text) override;
    TFontStyles FontStyle() const override { return font_.Style; }
    void SetFontStyle(TFontStyles style) override { font_.Style = style; }
    TColor FontColor() const override { return font_.Color; }
    void SetFontColor(TColor color) override { font_.Color = color; }

    const TFont& Font() const override { return font_; }
    void SetFont(const TFont& font) override { font_ = font; }
    void SetPen(const TPen& pen) override { pen_ = pen; }
    void SetBrush(const TBrush& brush) override { brush_ = brush; }
    void FillRect(const QRect& rect) override;
    void Rectangle(const QRect& box) override;
    void MoveTo(QPoint point) override { penPosition_ = point; }
    void LineTo(QPoint point) override;
    void DrawText(const QString& text, const QRect& rect, DrawTextFlags flags) override;
    QRect CalcTextRect(const QString& text, const QRect& rect, DrawTextFlags flags) override;
    QSize TextExtent(const QString& text) override;
    void TextOutRotated(QPoint point, const QString& text, int escapementTenths) override;

    const std::vector<Call>& calls() const { return calls_; }
    std::vector<Call> calls(Kind kind) const;
    const TPen& pen() const { return pen_; }
    const TBrush& brush() const { return brush_; }

private:
    Call textCall(Kind kind, const QString& text) const;
    Call shapeCall(Kind kind, TColor color) const;

    TFont font_;
    TPen pen_;
    TBrush brush_;
    QPoint penPosition_;
    std::vector<Call> calls_;
};

}  // namespace ridgemark::progress::testing

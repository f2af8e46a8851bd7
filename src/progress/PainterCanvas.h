#pragma once

#include "progress/Canvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace ridgemark::progress {

// The canvas over a QPainter. System colours are resolved through the palette it is given
// (the desktop's colours unless told otherwise).
class PainterCanvas final : public Canvas {
public:
    explicit PainterCanvas(QPainter& painter);
    PainterCanvas(QPainter& painter, const QPalette& palette);

    int TextWidth(const QString& text) override;
    int TextHeight(const QString& text) override;
    void TextOut(int x, int y, const QString& text) override;
    TFontStyles FontStyle() const override { return font_.Style; }
    void SetFontStyle(TFontStyles style) override;
    TColor FontColor() const override { return font_.Color; }
    void SetFontColor(TColor color) override { font_.Color = color; }

    const TFont& Font() const override { return font_; }
    void SetFont(const TFont& font) override;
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

private:
    QColor resolve(TColor color) const;
    QPen qtPen() const;
    // The text as DrawText shows it: one line for SingleLine, each line shortened with an
    // ellipsis when asked.
    QString shapedText(const QString& text, const QRect& rect, DrawTextFlags flags) const;

    QPainter& painter_;
    QPalette palette_;
    TFont font_;
    QFont qfont_;
    QFontMetrics metrics_;
    TPen pen_;
    TBrush brush_;
    QPoint penPosition_;
};

}  // namespace ridgemark::progress

/*
 * Draws a row of lit and unlit items and keeps the count of lit ones cached. Changes of range,
 * position or step all pass through changeValues, which corrects the position, recounts and
 * repaints only when the count differs. Painting reads the cached count, so whatever alters the
 * range, position or number of items must refresh it.
 */
#include "progress/SimpleGauge.h"

#include "progress/SystemColors.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ridgemark::progress {

namespace {

// Lighter towards the top, the item's colour at the balance, darker towards the bottom.
QLinearGradient itemGradient(const QRect& item, const QColor& color, int balance)
{
    QLinearGradient gradient(item.topLeft(), item.bottomLeft());
    gradient.setColorAt(0.0, color.lighter(150));
    // Gradient stops must lie within 0..1, so the balance is clamped before it is scaled.
    gradient.setColorAt(std::clamp(balance, 0, 100) / 100.0, color);
    gradient.setColorAt(1.0, color.darker(140));
    return gradient;
}

}  // namespace

TcySimpleGauge::TcySimpleGauge(QWidget* AOwner) : QWidget(AOwner)
{
    // Qt does not erase the background for this widget, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 20);
    lit_ = countLitItems();
}

int TcySimpleGauge::countLitItems() const
{
    const double range = max_ - min_;
    // Written as a negation so that a NaN range, such as infinity minus infinity, is caught along
    // with empty and reversed ones.
    if (!(range > 0))
        return 0;
    const double lit = std::floor(itemsCount_ * (position_ - min_) / range);
    if (std::isnan(lit))  // a range too wide for doubles
        return 0;
    return static_cast<int>(std::clamp(lit, 0.0, static_cast<double>(itemsCount_)));
}

void TcySimpleGauge::changeValues(double min, double max, double position)
{
    if (std::isnan(min) || std::isnan(max) || std::isnan(position))
        return;
    position = std::round(position);
    // Clamping follows rounding, so a fractional limit can still become the position: with Max
    // 99.5, a value of 99.5 rounds to 100 and is cut back to 99.5. Min is tested last and wins if
    // the range is reversed.
    if (position > max)
        position = max;
    if (position < min)
        position = min;
    if (min == min_ && max == max_ && position == position_)
        return;
    min_ = min;
    max_ = max;
    position_ = position;
    const int lit = countLitItems();
    if (lit == lit_)
        return;
    lit_ = lit;
    // A hidden gauge needs no drawing now; the next paint uses the new count.
    if (isVisible())
        repaint();
}

void TcySimpleGauge::SetMin(double value) { changeValues(value, max_, position_); }

void TcySimpleGauge::SetMax(double value) { changeValues(min_, value, position_); }

void TcySimpleGauge::SetPosition(double value) { changeValues(min_, max_, value); }

void TcySimpleGauge::StepIt()
{
    // SetPosition rounds the sum, so a step of 0.4 from 10 ends at 10 again.
    const double next = position_ + step_;
    SetPosition(step_ > 0 ? std::min(next, max_) : std::max(next, min_));
}

void TcySimpleGauge::SetItemsCount(int value)
{
    // At least one item is kept because paintEvent divides by this count.
    value = std::max(1, value);
    if (value == itemsCount_)
        return;
    itemsCount_ = value;
    lit_ = countLitItems();
    update();
}

void TcySimpleGauge::drawItem(QPainter& painter, const QRect& item, bool on) const
{
    const QColor fill = ColorToQColor(on ? itemOnBrush_ : itemOffBrush_);
    painter.fillRect(item, itemGradient(item, fill, degradeBalance_));
    painter.setPen(ColorToQColor(on ? itemOnPen_ : itemOffPen_));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline extends one pixel past the rectangle's width and height, so both are
    // reduced to stay inside the item.
    painter.drawRect(item.adjusted(0, 0, -1, -1));
}

void TcySimpleGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColorToQColor(color_));
    const QRect inner = DrawBevels(painter, rect(), bevels_);
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    const int lit = LitItemsCount();
    // Items share the inner width; the pixels that do not divide evenly are spread over them.
    const int span = inner.width() + itemsSpacing_;
    for (int i = 0; i < itemsCount_; ++i) {
        // The span includes one extra gap, which falls beyond the right edge. For a width of 100,
        // 3 items and a gap of 1, the span is 101 and the items cover 0..31, 33..65 and 67..99.
        const int left = inner.left() + i * span / itemsCount_;
        const int right = inner.left() + (i + 1) * span / itemsCount_ - itemsSpacing_;
        // With too many items for the width, some have no pixels left and are skipped.
        if (right <= left)
            continue;
        drawItem(painter, QRect(left, inner.top(), right - left, inner.height()), i < lit);
    }
}

}  // namespace ridgemark::progress

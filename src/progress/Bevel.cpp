#include "progress/Bevel.h"

#include "progress/SystemColors.h"

#include <QPainter>

namespace ridgemark::progress {

namespace {

void drawBox(QPainter& painter, const QRect& box, const QColor& topLeft, const QColor& bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
}

}  // namespace

TBevel::TBevel(QWidget* AOwner) : QWidget(AOwner)
{
    // Mouse events go to what lies under it, as they would for a control without a window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(50, 50);
}

void TBevel::SetShape(TBevelShape shape)
{
    if (shape == shape_)
        return;
    shape_ = shape;
    update();
}

void TBevel::SetStyle(TBevelStyle style)
{
    if (style == style_)
        return;
    style_ = style;
    update();
}

void TBevel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor shadow = ColorToQColor(clBtnShadow);
    const QColor highlight = ColorToQColor(clBtnHighlight);
    const bool lowered = style_ == TBevelStyle::bsLowered;
    const QColor first = lowered ? shadow : highlight;
    const QColor second = lowered ? highlight : shadow;
    if (shape_ == TBevelShape::bsBox) {
        drawBox(painter, rect(), first, second);
    } else {
        drawBox(painter, rect().adjusted(0, 0, -1, -1), first, second);
        drawBox(painter, rect().adjusted(1, 1, 0, 0), second, first);
    }
}

}  // namespace ridgemark::progress

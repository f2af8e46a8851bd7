#include "progress/Bevel.h"

#include "progress/CyBevels.h"
#include "progress/SystemColors.h"

#include <QPaintEvent>
#include <QPainter>

namespace ridgemark::progress {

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

void TBevel::paintEvent(QPaintEvent* event)
{
    // Only the edges, at most two pixels deep, are drawn: a repaint of what lies wholly
    // inside them, such as a label over the bevel changing its text, leaves nothing to draw.
    constexpr int kDeepestEdge = 2;
    if (rect().adjusted(kDeepestEdge, kDeepestEdge, -kDeepestEdge, -kDeepestEdge).contains(event->rect()))
        return;
    QPainter painter(this);
    const QColor shadow = ColorToQColor(clBtnShadow);
    const QColor highlight = ColorToQColor(clBtnHighlight);
    const bool lowered = style_ == TBevelStyle::bsLowered;
    const QColor first = lowered ? shadow : highlight;
    const QColor second = lowered ? highlight : shadow;
    if (shape_ == TBevelShape::bsBox) {
        DrawBevelFrame(painter, rect(), first, second);
    } else {
        DrawBevelFrame(painter, rect().adjusted(0, 0, -1, -1), first, second);
        DrawBevelFrame(painter, rect().adjusted(1, 1, 0, 0), second, first);
    }
}

}  // namespace ridgemark::progress

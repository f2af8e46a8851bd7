/*
 * Draws a caption in a widget and, with auto-sizing on, fits the widget to it. Setters that change
 * the text's extent call AdjustBounds() before Invalidate(), which asks for one repaint at most
 * until a paint event arrives. Painting runs from paintEvent() through PaintTo() to DoDrawText().
 * AdjustBounds() measures with Qt's font metrics and PaintTo() draws through the canvas, so the
 * flags the two build must agree.
 */
#include "progress/CustomLabel.h"

#include "platform/DesktopTheme.h"
#include "progress/PainterCanvas.h"
#include "progress/SystemColors.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace ridgemark::progress {

TCustomLabel::TCustomLabel(QWidget* AOwner)
    : QWidget(AOwner), transparent_(platform::visualThemesInUse())
{
    resize(65, 17);
}

void TCustomLabel::SetCaption(const QString& caption)
{
    if (caption == caption_)
        return;
    caption_ = caption;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::SetAlignment(TAlignment alignment)
{
    if (alignment == alignment_)
        return;
    alignment_ = alignment;
    // Alignment moves the text inside the bounds without changing its extent, so nothing is
    // refitted.
    Invalidate();
}

void TCustomLabel::SetLayout(TTextLayout layout)
{
    if (layout == layout_)
        return;
    layout_ = layout;
    Invalidate();
}

void TCustomLabel::SetWordWrap(bool wordWrap)
{
    if (wordWrap == wordWrap_)
        return;
    wordWrap_ = wordWrap;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::SetShowAccelChar(bool showAccelChar)
{
    if (showAccelChar == showAccelChar_)
        return;
    showAccelChar_ = showAccelChar;
    AdjustBounds();
    Invalidate();
}

void TCustomLabel::SetTransparent(bool transparent)
{
    if (transparent == transparent_)
        return;
    transparent_ = transparent;
    Invalidate();
}

void TCustomLabel::SetAutoSize(bool autoSize)
{
    if (autoSize == autoSize_)
        return;
    autoSize_ = autoSize;
    // Switching it off returns early in there, and the label keeps its last size.
    AdjustBounds();
}

void TCustomLabel::SetColor(TColor color)
{
    if (color == color_)
        return;
    color_ = color;
    parentColor_ = false;
    Invalidate();
}

void TCustomLabel::SetParentColor(bool parentColor)
{
    if (parentColor == parentColor_)
        return;
    parentColor_ = parentColor;
    Invalidate();
}

void TCustomLabel::SetFont(const TFont& font)
{
    // Cleared before the comparison, so that setting an equal font still ends the use of the
    // parent's.
    parentFont_ = false;
    if (font == font_)
        return;
    font_ = font;
    AdjustBounds();
    Invalidate();
}

// The parent's background is looked up at each call rather than stored; without a parent the
// label's own colour serves.
TColor TCustomLabel::EffectiveColor() const
{
    if (parentColor_ && parentWidget() != nullptr)
        return QColorToColor(parentWidget()->palette().color(parentWidget()->backgroundRole()));
    return color_;
}

DrawTextFlags TCustomLabel::AlignmentFlags() const
{
    switch (alignment_) {
    case TAlignment::taLeftJustify: return {};
    case TAlignment::taRightJustify: return DrawTextFlag::Right;
    case TAlignment::taCenter: return DrawTextFlag::Center;
    }
    return {};
}

void TCustomLabel::AdjustBounds()
{
    if (!autoSize_)
        return;
    QString text = caption_;
    // An empty caption, or a lone "&" that would only mark an accelerator, is measured with a
    // space so that the label keeps a line's height.
    if (text.isEmpty() || (showAccelChar_ && text == QLatin1String("&")))
        text += QLatin1Char(' ');
    int flags = Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop;
    if (wordWrap_)
        flags |= Qt::TextWordWrap;
    if (showAccelChar_)
        flags |= Qt::TextShowMnemonic;
    const QFontMetrics metrics(font_.toQFont(), this);
    // Wrapping uses the current width, so the width must be set before the caption is fitted.
    // Without wrapping the zero width sets no limit.
    const QSize size = metrics.boundingRect(QRect(0, 0, wordWrap_ ? width() : 0, 0), flags, text).size();
    int left = x();
    // Keeps the right edge in place: at x 10 and width 65, a text 40 wide moves left to 35, and
    // both end at 75.
    if (alignment_ == TAlignment::taRightJustify)
        left += width() - size.width();
    setGeometry(left, y(), size.width(), size.height());
}

void TCustomLabel::PaintTo(Canvas& canvas)
{
    const QRect client = rect();
    if (!transparent_) {
        canvas.SetBrush({EffectiveColor(), TBrushStyle::bsSolid});
        canvas.FillRect(client);
    }
    canvas.SetBrush({EffectiveColor(), TBrushStyle::bsClear});
    canvas.SetFont(font_);
    DrawTextFlags flags = DrawTextFlag::ExpandTabs | AlignmentFlags();
    if (wordWrap_)
        flags |= DrawTextFlag::WordBreak;
    if (!showAccelChar_)
        flags |= DrawTextFlag::NoPrefix;
    QRect textRect = client;
    // Placed by hand, as the canvas's vertical flags act only on single-line text. With a height
    // of 40 and a text of 17, free is 23: the top goes to 23 at the bottom, or to 11 in the
    // centre. A text taller than the label makes free negative and starts above it. setTop()
    // leaves the bottom edge where it was, so the height is set after it.
    if (layout_ != TTextLayout::tlTop) {
        const QRect needed = canvas.CalcTextRect(caption_, client, flags);
        const int free = client.height() - needed.height();
        textRect.setTop(layout_ == TTextLayout::tlBottom ? free : free / 2);
        textRect.setHeight(needed.height());
    }
    DoDrawText(canvas, textRect, flags);
}

void TCustomLabel::DoDrawText(Canvas& canvas, QRect rect, DrawTextFlags flags)
{
    if (isEnabled()) {
        canvas.SetFontColor(font_.Color);
        canvas.DrawText(caption_, rect, flags);
        return;
    }
    // A disabled caption looks engraved: the highlight copy, one pixel down and right, goes first
    // so that the shadow copy covers it where they overlap.
    canvas.SetFontColor(clBtnHighlight);
    canvas.DrawText(caption_, rect.translated(1, 1), flags);
    canvas.SetFontColor(clBtnShadow);
    canvas.DrawText(caption_, rect, flags);
}

void TCustomLabel::Click()
{
    if (OnClick)
        OnClick(this);
}

void TCustomLabel::Invalidate()
{
    if (repaintRequested_)
        return;
    update();
    // Whatever becomes of the request, the next paint of the control is a whole one: a
    // control that was not shown, or not inside its parent, is painted whole when it is.
    repaintRequested_ = true;
}

bool TCustomLabel::event(QEvent* event)
{
    // Cleared before the paint is handled, so that a change made during painting can request
    // another one.
    if (event->type() == QEvent::Paint)
        repaintRequested_ = false;
    return QWidget::event(event);
}

void TCustomLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PainterCanvas canvas(painter);
    PaintTo(canvas);
}

void TCustomLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = true;
    QWidget::mousePressEvent(event);
}

void TCustomLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs press and release of the left button, with the release inside the label;
    // dragging out cancels it. It is worked out before pressed_ is reset.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    // Comes last, so that OnClick runs with the release fully handled.
    if (click)
        Click();
}

void TCustomLabel::changeEvent(QEvent* event)
{
    // Enabled and disabled captions are drawn differently but measured alike, so a repaint is
    // enough.
    if (event->type() == QEvent::EnabledChange)
        Invalidate();
    QWidget::changeEvent(event);
}

}  // namespace ridgemark::progress

#pragma once

#include "progress/Canvas.h"
#include "progress/TColor.h"
#include "progress/TFont.h"
#include "progress/TextAlignment.h"

#include <QString>
#include <QWidget>
#include <functional>

namespace ridgemark::progress {

// A handler of a control's event, called with the control as sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;

// The label base: a caption drawn on its parent, with a font, a colour, alignment, vertical
// layout, word wrap, accelerator prefixes, transparency and automatic sizing. To repaint is
// to invalidate (QWidget::update): the label is drawn again when pending window messages are
// next handled.
class TCustomLabel : public QWidget {
    Q_OBJECT

public:
    explicit TCustomLabel(QWidget* AOwner);

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout layout);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool showAccelChar);
    // Transparent by default while the desktop's visual themes are in use, opaque otherwise.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    // The fill colour when opaque; while ParentColor is on, the parent's background is used.
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool parentColor);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    void SetBounds(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

    TNotifyEvent OnClick;

    // Draws the control on a canvas: what its paint operation does on the screen.
    virtual void PaintTo(Canvas& canvas);

protected:
    // Asks for a repaint of the whole control unless one is already on its way: a scan sets
    // the counter's text once per row and the window is painted only now and then.
    void Invalidate();
    // Called after a mouse button was pressed and released over the control.
    virtual void Click();
    // With AutoSize, sizes the control to its caption measured as plain text.
    void AdjustBounds();
    // The colour an opaque label fills its rectangle with.
    TColor EffectiveColor() const;
    // The font itself, for a constructor that sets it without a font change's side effects.
    TFont& FontField() { return font_; }
    void SetParentFontField(bool parentFont) { parentFont_ = parentFont; }
    DrawTextFlags AlignmentFlags() const;

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The base's own drawing of the caption; embossed when disabled.
    void DoDrawText(Canvas& canvas, QRect rect, DrawTextFlags flags);

    bool repaintRequested_ = false;
    QString caption_;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool wordWrap_ = false;
    bool showAccelChar_ = true;
    bool transparent_;
    bool autoSize_ = true;
    TColor color_ = clBtnFace;
    bool parentColor_ = true;
    TFont font_;
    bool parentFont_ = true;
    bool pressed_ = false;
};

}  // namespace ridgemark::progress

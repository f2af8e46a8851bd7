/*
 * Paints a caption that can look raised, recessed or shadowed, and lets it act as a link. PaintTo
 * fills the background, draws the border and hands over to Draw3DText, which draws the shifted
 * copies first and the caption itself last. Each of these goes through DrawTextCopy, which picks
 * turned, markup or plain drawing. Setters that change the look store a value and ask for a
 * repaint, while the mouse handlers change the label's own font and cursor and so must run in
 * enter and leave pairs.
 */
#include "progress/Label3D.h"

#include "progress/MarkupLayout.h"
#include "progress/RotatedText.h"

#include <QCoreApplication>
#include <QEnterEvent>

#include <cstdio>
#include <exception>

namespace ridgemark::progress {

namespace {

// One shifted copy of the caption. Its colour is used as given; the shading reaches only colours
// named in markup tags.
struct TextCopy {
    TColor color;
    Shading shading;
};

// Escapement brought into 0..360: 360 itself stays, other multiples of 360 become 0.
int normalisedAngle(int value)
{
    if (value < 0) {
        value %= 360;
        // The remainder keeps the sign of the value: -90 stays -90 and becomes 270, while -360
        // gives 0.
        if (value < 0)
            value += 360;
    } else if (value > 360) {
        // Taking one off first and adding it back gives 1..360 instead of 0..359: 450 becomes 90
        // and 720 becomes 360.
        value = (value - 1) % 360 + 1;
    }
    return value;
}

}  // namespace

// The opener is held by reference and must outlive the label.
TmyLabel3D::TmyLabel3D(QWidget* AOwner, platform::UrlOpener& urlOpener)
    : TCustomLabel(AOwner),
      urlOpener_(urlOpener),
      fEscapement(0),
      fTextStyle(TTextStyle::tsRaised),
      FLabelStyle(TLabelStyle::lsDefault),
      FColorRecess(clBtnShadow),
      FColorRaise(clBtnHighlight),
      FActiveColor(clRed),
      FBorderColor(clRed),
      FBorderWidth(1),
      FBorderStyle(TPenStyle::psSolid),
      FBorderType(TBorderType::btDefault),
      FBorder(false),
      FEllipsesStyle(TEllipsesStyle::esNone),
      FShift(1)
{
    FontField().Name = QStringLiteral("Arial");
    SetParentFontField(false);
}

void TmyLabel3D::SetBorderColor(TColor value)
{
    FBorderColor = value;
    canvasPen_.Color = value;
    Invalidate();
}

void TmyLabel3D::SetBorderPenStyle(TPenStyle value)
{
    FBorderStyle = value;
    canvasPen_.Style = value;
    Invalidate();
}

void TmyLabel3D::SetBorderWidth(int value)
{
    // DrawBorder takes this as the number of nested frames, none for zero or less; the pen takes
    // the same number as its line width.
    FBorderWidth = value;
    canvasPen_.Width = value;
    Invalidate();
}

void TmyLabel3D::SetBorder(bool value)
{
    FBorder = value;
    Invalidate();
}

void TmyLabel3D::SetBorderType(TBorderType value)
{
    if (value == FBorderType)
        return;
    FBorderType = value;
    Invalidate();
}

void TmyLabel3D::SetEscapement(int value)
{
    if (value == fEscapement)
        return;
    fEscapement = normalisedAngle(value);
    Invalidate();
}

void TmyLabel3D::SetTextStyle(TTextStyle value)
{
    if (value == fTextStyle)
        return;
    fTextStyle = value;
    Invalidate();
}

void TmyLabel3D::SetLabelStyle(TLabelStyle value)
{
    // No repaint is needed: painting does not read the label style, which takes effect at the next
    // mouse entry, exit or click.
    if (value != FLabelStyle)
        FLabelStyle = value;
}

void TmyLabel3D::SetEllipsesStyle(TEllipsesStyle value)
{
    if (value == FEllipsesStyle)
        return;
    // An ellipsis needs a width that does not follow the caption, so automatic sizing goes off
    // first. Going back to esNone does not turn it on again.
    if (value != TEllipsesStyle::esNone)
        SetAutoSize(false);
    FEllipsesStyle = value;
    Invalidate();
}

void TmyLabel3D::SetShift(int value)
{
    if (value == FShift)
        return;
    FShift = value;
    Invalidate();
}

void TmyLabel3D::SetColored(bool value)
{
    if (value == FColored)
        return;
    FColored = value;
    Invalidate();
}

void TmyLabel3D::SetColorRR(TColor RecessColor, TColor RaiseColor)
{
    bool changed = false;
    if (RecessColor != FColorRecess) {
        FColorRecess = RecessColor;
        changed = true;
    }
    if (RaiseColor != FColorRaise) {
        FColorRaise = RaiseColor;
        changed = true;
    }
    if (changed)
        Invalidate();
}

void TmyLabel3D::PaintTo(Canvas& canvas)
{
    const QRect client = rect();
    canvas.SetPen(canvasPen_);
    if (!Transparent()) {
        canvas.SetBrush({EffectiveColor(), TBrushStyle::bsSolid});
        canvas.FillRect(client);
    }
    // With a clear brush, Rectangle draws the border's outline and leaves the background as it is.
    canvas.SetBrush({EffectiveColor(), TBrushStyle::bsClear});
    if (FBorder && FBorderWidth > 0)
        DrawBorder(canvas);
    DrawTextFlags flags = DrawTextFlag::ExpandTabs | AlignmentFlags();
    if (WordWrap())
        flags |= DrawTextFlag::WordBreak;
    Draw3DText(canvas, client, flags);
}

void TmyLabel3D::DrawBorder(Canvas& canvas)
{
    // Each frame sits on its own working rectangle, so the frames nest one pixel apart.
    QRect working = rect();
    for (int i = 0; i < FBorderWidth; ++i) {
        // Shrinking comes before drawing, so the outermost frame is already one pixel inside the
        // control: a width of 2 on a 100 by 30 label gives frames of 98 by 28 and 96 by 26.
        working.adjust(1, 1, -1, -1);
        canvasPen_.Color = FBorderColor;
        canvas.SetPen(canvasPen_);
        switch (FBorderType) {
        case TBorderType::btDefault: canvas.Rectangle(working); break;
        case TBorderType::btRecessed: DrawFrame(canvas, working, clGray, clWhite); break;
        case TBorderType::btRaised: DrawFrame(canvas, working, clWhite, clGray); break;
        }
    }
}

void TmyLabel3D::DrawFrame(Canvas& canvas, const QRect& box, TColor first, TColor second)
{
    const QPoint topLeft = box.topLeft();
    const QPoint bottomRight = box.bottomRight();
    // The copy carries width and style over while canvasPen_ keeps the border colour; the last
    // SetPen puts that pen back on the canvas.
    TPen pen = canvasPen_;
    pen.Color = first;
    canvas.SetPen(pen);
    canvas.MoveTo(topLeft);
    canvas.LineTo({bottomRight.x(), topLeft.y()});
    canvas.MoveTo(topLeft);
    canvas.LineTo({topLeft.x(), bottomRight.y()});
    pen.Color = second;
    canvas.SetPen(pen);
    canvas.MoveTo(bottomRight);
    canvas.LineTo({bottomRight.x(), topLeft.y()});
    canvas.MoveTo(bottomRight);
    canvas.LineTo({topLeft.x(), bottomRight.y()});
    canvas.SetPen(canvasPen_);
}

void TmyLabel3D::Draw3DText(Canvas& canvas, const QRect& rect, DrawTextFlags flags)
{
    if (!ShowAccelChar())
        flags |= DrawTextFlag::NoPrefix;
    if (FEllipsesStyle == TEllipsesStyle::esEnd)
        flags |= DrawTextFlag::EndEllipsis;
    else if (FEllipsesStyle == TEllipsesStyle::esPath)
        flags |= DrawTextFlag::PathEllipsis;
    // Centre and bottom layout need a single line, so they give up word wrap. Turned text is
    // placed by DrawRotatedText, which takes no flags.
    if (fEscapement == 0) {
        if (Layout() == TTextLayout::tlCenter)
            flags |= DrawTextFlag::SingleLine | DrawTextFlag::VCenter;
        else if (Layout() == TTextLayout::tlBottom)
            flags |= DrawTextFlag::SingleLine | DrawTextFlag::Bottom;
    }
    canvas.SetFont(Font());

    std::optional<TextCopy> first;
    std::optional<TextCopy> second;
    switch (fTextStyle) {
    case TTextStyle::tsNone: break;
    case TTextStyle::tsRaised: first = TextCopy{FBorderColor, Shading::Darken}; break;
    case TTextStyle::tsLightRaised:
        first = TextCopy{FColorRecess, Shading::Darken};
        second = TextCopy{FColorRaise, Shading::Lighten};
        break;
    case TTextStyle::tsRecessed: first = TextCopy{FColorRaise, Shading::Lighten}; break;
    case TTextStyle::tsHeavyRecessed:
        first = TextCopy{FColorRaise, Shading::Lighten};
        second = TextCopy{FColorRecess, Shading::Darken};
        break;
    case TTextStyle::tsShadow: first = TextCopy{FColorRecess, Shading::Darken}; break;
    }
    // Later drawing covers earlier drawing. With tsLightRaised and a shift of 1, the recess colour
    // goes one pixel right and down, then the raise colour one pixel left and up, and the caption
    // lies on top of both.
    if (first)
        DrawTextCopy(canvas, rect.translated(FShift, FShift), flags, first->color, first->shading);
    if (second)
        DrawTextCopy(canvas, rect.translated(-FShift, -FShift), flags, second->color, second->shading);
    DrawTextCopy(canvas, rect, flags, isEnabled() ? Font().Color : clGrayText, Shading::None);
}

void TmyLabel3D::DrawTextCopy(Canvas& canvas, const QRect& rect, DrawTextFlags flags, TColor color,
                              Shading shading)
{
    canvas.SetFontColor(color);
    // An angle wins over markup, so a turned caption shows its tags as text. Markup gets no flags,
    // so wrapping, ellipsis and vertical layout do not reach it.
    if (fEscapement != 0)
        DrawRotatedText(canvas, rect);
    else if (FColored)
        DrawMarkup(canvas, rect, Caption(), Alignment(), color, shading);
    else
        canvas.DrawText(Caption(), rect, flags);
}

void TmyLabel3D::DrawRotatedText(Canvas& canvas, QRect rect)
{
    // The whole caption is measured, however long it is.
    const QSize extent = canvas.TextExtent(Caption());
    const RotatedPlacement placement = PlaceRotatedText(fEscapement, extent.width(), extent.height());
    QPoint origin = rect.topLeft() + QPoint(placement.dx, placement.dy);
    // AutoSize fits the control to the box of the turned text, so alignment matters only without
    // it: a box 80 wide in a label 200 wide moves 60 pixels for centring and 120 for right
    // alignment.
    if (AutoSize()) {
        resize(placement.width, placement.height);
    } else if (Alignment() == TAlignment::taCenter) {
        origin.rx() += (width() - placement.width) / 2;
    } else if (Alignment() == TAlignment::taRightJustify) {
        origin.rx() += width() - placement.width;
    }
    // The canvas takes tenths of a degree: 45 becomes 450.
    canvas.TextOutRotated(origin, Caption(), fEscapement * 10);
}

void TmyLabel3D::MouseEntered()
{
    if (isLink()) {
        // Saved before the font changes, since MouseLeft gives this colour back.
        FOldColor = Font().Color;
        TFont font = Font();
        font.Style |= TFontStyle::fsUnderline;
        SetFont(font);
        setCursor(Qt::PointingHandCursor);
        // Handling events here lets the underline be painted before the colour changes. Handlers
        // may change the font meanwhile, so it is read again.
        QCoreApplication::processEvents();
        font = Font();
        font.Color = FActiveColor;
        SetFont(font);
    }
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TmyLabel3D::MouseLeft()
{
    if (isLink()) {
        unsetCursor();
        TFont font = Font();
        font.Style &= ~TFontStyles(TFontStyle::fsUnderline);
        SetFont(font);
        QCoreApplication::processEvents();
        // The colour saved at the last mouse entry replaces one set while the mouse was over the
        // link.
        font = Font();
        font.Color = FOldColor;
        SetFont(font);
    }
    if (OnMouseExit)
        OnMouseExit(this);
}

void TmyLabel3D::Click()
{
    if (isLink() && !FAddress.isEmpty()) {
        const QString target = FLabelStyle == TLabelStyle::lsEMailAddress ? QStringLiteral("mailto:") + FAddress
                                                                          : FAddress;
        // A link that cannot be opened shows no box (the label never did); the error stream
        // says why, and the click goes on to OnClick.
        try {
            setCursor(Qt::BusyCursor);
            QCoreApplication::processEvents();
            urlOpener_.open(target);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Ridgemark: the link %s could not be opened: %s\n", target.toUtf8().constData(),
                         error.what());
        } catch (...) {
            std::fprintf(stderr, "Ridgemark: the link %s could not be opened\n", target.toUtf8().constData());
        }
        // Both catch blocks lead here, so the hand cursor returns after a failure too.
        setCursor(Qt::PointingHandCursor);
    }
    TCustomLabel::Click();
}

void TmyLabel3D::enterEvent(QEnterEvent*) { MouseEntered(); }

void TmyLabel3D::leaveEvent(QEvent*) { MouseLeft(); }

}  // namespace ridgemark::progress

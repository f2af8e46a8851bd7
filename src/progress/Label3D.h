#pragma once

#include "platform/UrlOpener.h"
#include "progress/Canvas.h"
#include "progress/ColorShading.h"
#include "progress/CustomLabel.h"

#include <QString>

namespace ridgemark::progress {

enum class TTextStyle { tsNone, tsRaised, tsLightRaised, tsRecessed, tsHeavyRecessed, tsShadow };
enum class TBorderType { btDefault, btRecessed, btRaised };
enum class TLabelStyle { lsDefault, lsWWWAddress, lsEMailAddress };
enum class TEllipsesStyle { esNone, esEnd, esPath };

// A caption drawn in three dimensions: before the text, one or two copies of it moved by
// Shift pixels in a highlight or shadow colour make it look raised, recessed or shadowed.
// The caption can be turned by an angle, framed, shortened with an ellipsis, laid out as
// inline markup, and the control can act as a web or e-mail link.
class TmyLabel3D : public TCustomLabel {
    Q_OBJECT

public:
    // Links are opened through `urlOpener`, the desktop's handler unless told otherwise.
    explicit TmyLabel3D(QWidget* AOwner, platform::UrlOpener& urlOpener = platform::desktopUrlOpener());

    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor value);
    TPenStyle BorderPenStyle() const { return FBorderStyle; }
    void SetBorderPenStyle(TPenStyle value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    bool Border() const { return FBorder; }
    void SetBorder(bool value);
    TBorderType BorderType() const { return FBorderType; }
    void SetBorderType(TBorderType value);
    // Degrees counter-clockwise, kept within 0..360 (360 stays 360).
    int Escapement() const { return fEscapement; }
    void SetEscapement(int value);
    TTextStyle TextStyle() const { return fTextStyle; }
    void SetTextStyle(TTextStyle value);
    TLabelStyle LabelStyle() const { return FLabelStyle; }
    void SetLabelStyle(TLabelStyle value);
    const QString& Address() const { return FAddress; }
    void SetAddress(const QString& value) { FAddress = value; }
    TEllipsesStyle EllipsesStyle() const { return FEllipsesStyle; }
    void SetEllipsesStyle(TEllipsesStyle value);
    int Shift() const { return FShift; }
    void SetShift(int value);
    bool Colored() const { return FColored; }
    void SetColored(bool value);

    TColor RecessColor() const { return FColorRecess; }
    TColor RaiseColor() const { return FColorRaise; }
    TColor ActiveColor() const { return FActiveColor; }
    // Stores each colour that differs from the current one; repaints once if either did.
    void SetColorRR(TColor RecessColor, TColor RaiseColor);

    // The canvas pen as it stands between paints: the colour, width and style last given
    // through BorderColor, BorderWidth and BorderPenStyle (or drawing a border).
    const TPen& CanvasPen() const { return canvasPen_; }

    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseExit;

    void PaintTo(Canvas& canvas) override;

    // What the mouse entering and leaving the control do.
    void MouseEntered();
    void MouseLeft();

protected:
    void Click() override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool isLink() const { return FLabelStyle != TLabelStyle::lsDefault; }
    void DrawBorder(Canvas& canvas);
    void DrawFrame(Canvas& canvas, const QRect& box, TColor first, TColor second);
    void Draw3DText(Canvas& canvas, const QRect& rect, DrawTextFlags flags);
    void DrawTextCopy(Canvas& canvas, const QRect& rect, DrawTextFlags flags, TColor color, Shading shading);
    void DrawRotatedText(Canvas& canvas, QRect rect);

    platform::UrlOpener& urlOpener_;
    TPen canvasPen_;

    int fEscapement;
    TTextStyle fTextStyle;
    TLabelStyle FLabelStyle;
    TColor FColorRecess;
    TColor FColorRaise;
    TColor FActiveColor;
    TColor FOldColor = 0;
    QString FAddress;
    TColor FBorderColor;
    int FBorderWidth;
    TPenStyle FBorderStyle;
    TBorderType FBorderType;
    bool FBorder;
    TEllipsesStyle FEllipsesStyle;
    int FShift;
    bool FColored = false;
};

}  // namespace ridgemark::progress

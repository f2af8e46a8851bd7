/*
 * Builds the whole progress window in its constructor and centres it when the program shows it.
 * The frame, heading, gauge and counter are children of the window, which therefore deletes them;
 * helper functions give the last three their bounds, colours and starting values. The controls are
 * public members, so progress is reported by setting the gauge and the counter directly. The
 * global pointer is cleared when the window it refers to is destroyed.
 */
#include "progress/Progress.h"

#include <QScreen>
#include <QShowEvent>

namespace ridgemark::progress {

TfProgress* fProgress = nullptr;

namespace {

void createHeading(TmyLabel3D& label)
{
    label.setObjectName(QStringLiteral("myLabel3D1"));
    label.SetAutoSize(false);
    label.SetBounds(16, 25, 503, 32);
    label.SetCaption(QStringLiteral("Progresso da Pesquisa"));
    label.SetAlignment(TAlignment::taCenter);
    // The raised style draws its shadow copy in the border colour: white over gray.
    label.SetTextStyle(TTextStyle::tsRaised);
    label.SetShift(1);
    label.SetBorderColor(clGray);
    label.SetBorder(false);
    label.SetBorderType(TBorderType::btDefault);
    label.SetBorderPenStyle(TPenStyle::psSolid);
    label.SetEscapement(0);
    label.SetLabelStyle(TLabelStyle::lsDefault);
    label.SetEllipsesStyle(TEllipsesStyle::esNone);
    // Transparency stays the label base's default: transparent under a themed desktop.
    label.SetColor(clGray);
    label.SetFont(TFont{QStringLiteral("Verdana"), -27, TFontStyle::fsBold, clWhite});
}

void createGauge(TcySimpleGauge& gauge)
{
    gauge.setObjectName(QStringLiteral("pb1"));
    gauge.SetBounds(51, 73, 429, 37);
    gauge.SetItemsCount(38);
    gauge.SetMin(0);
    // Raised before the position is set, because a position is clamped to the range in force, and
    // that starts as 0..100. With these values floor(38 * 100 / 200) = 19 of the 38 items are lit.
    gauge.SetMax(200);
    gauge.SetPosition(100);
    gauge.SetStep(1);
    gauge.SetItemOnBrushColor(clAqua);
    gauge.SetItemOnPenColor(16744448);
    gauge.SetItemOffBrushColor(clGray);
    gauge.SetItemOffPenColor(clBlack);
    gauge.SetDegradeBalance(50);
    gauge.SetColor(clWindow);
    gauge.SetBevels({
        TcyBevel{TBevelCut::bcRaised, 1, clBlack, clBlack},
        TcyBevel{TBevelCut::bcRaised, 3, clBtnHighlight, clBtnShadow},
        TcyBevel{TBevelCut::bcLowered, 1, clBtnHighlight, clBtnShadow},
        TcyBevel{TBevelCut::bcRaised, 1, clBlack, clBlack},
    });
}

void createCounter(TcyLabel& label)
{
    label.setObjectName(QStringLiteral("cyLabel1"));
    label.SetAutoSize(false);
    label.SetBounds(181, 116, 186, 29);
    label.SetCaption(QStringLiteral("1/2"));
    label.SetAlignment(TAlignment::taCenter);
    label.SetTransparent(true);
    label.SetFont(TFont{QStringLiteral("Tahoma"), -24, {}, clTeal});
}

}  // namespace

// Qt::Window keeps this a top-level window even when it has a parent; the parent still deletes it.
TfProgress::TfProgress(QWidget* AOwner)
    : QWidget(AOwner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fProgress"));
    setWindowTitle(QStringLiteral("fProgress"));
    setFixedSize(533, 181);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setFont(TFont{}.toQFont());
    setFocusPolicy(Qt::NoFocus);

    // Siblings created later are stacked above earlier ones, so the frame comes first to lie
    // behind the rest.
    Bevel1 = new TBevel(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->SetBounds(9, 7, 517, 166);

    myLabel3D1 = new TmyLabel3D(this);
    createHeading(*myLabel3D1);

    pb1 = new TcySimpleGauge(this);
    createGauge(*pb1);

    cyLabel1 = new TcyLabel(this);
    createCounter(*cyLabel1);
}

TfProgress::~TfProgress()
{
    // Destroying some other instance must not clear the pointer to the window in use.
    if (fProgress == this)
        fProgress = nullptr;
}

void TfProgress::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window, and leave the position alone.
    if (!event->spontaneous()) {
        // On a 1920 by 1080 screen at the origin the centre is (959, 539), so the window goes to
        // (693, 449).
        if (const QScreen* shownOn = screen())
            move(shownOn->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(event);
}

}  // namespace ridgemark::progress

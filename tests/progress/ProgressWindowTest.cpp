/*
 * Checks the progress window through its life: the settings it has when built, showing, closing
 * and deletion, and how the desktop style affects its heading. Each test builds its own
 * TfProgress. The global fProgress and the application style are shared by the whole process, so a
 * test that changes either must leave it as it was found, or later tests see the wrong state.
 */
#include "progress/Progress.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

using namespace ridgemark::progress;

TEST(ProgressWindow, IsCreatedHiddenBorderlessOnTopAndOwnedWithEverySetting)
{
    QWidget owner;
    // Holds only while no earlier test has left a window stored in the global. This test keeps its
    // window in a local pointer and does not assign fProgress.
    EXPECT_EQ(fProgress, nullptr);
    auto* window = new TfProgress(&owner);
    EXPECT_FALSE(window->isVisible());
    // A widget with a parent is normally embedded in it; the window flag makes this one top-level,
    // so the parent only owns it.
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), &owner);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->size(), QSize(533, 181));
    EXPECT_EQ(window->windowTitle(), "fProgress");
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor(Qt::black));

    EXPECT_EQ(window->Bevel1->geometry(), QRect(9, 7, 517, 166));
    EXPECT_EQ(window->Bevel1->Shape(), TBevelShape::bsBox);
    EXPECT_EQ(window->Bevel1->Style(), TBevelStyle::bsLowered);

    const TmyLabel3D& heading = *window->myLabel3D1;
    EXPECT_EQ(heading.geometry(), QRect(16, 25, 503, 32));
    EXPECT_EQ(heading.Caption(), "Progresso da Pesquisa");
    EXPECT_EQ(heading.Alignment(), TAlignment::taCenter);
    EXPECT_FALSE(heading.AutoSize());
    EXPECT_EQ(heading.TextStyle(), TTextStyle::tsRaised);
    EXPECT_EQ(heading.Shift(), 1);
    EXPECT_EQ(heading.BorderColor(), clGray);
    EXPECT_FALSE(heading.Border());
    EXPECT_EQ(heading.Escapement(), 0);
    EXPECT_FALSE(heading.Colored());
    EXPECT_EQ(heading.Color(), clGray);
    EXPECT_FALSE(heading.ParentColor());
    EXPECT_EQ(heading.Font(), (TFont{"Verdana", -27, TFontStyle::fsBold, clWhite}));
    // This value depends on the application style; the classic desktop test below expects the
    // opposite.
    EXPECT_TRUE(heading.Transparent()) << "the offscreen desktop is themed (Fusion)";

    const TcySimpleGauge& gauge = *window->pb1;
    EXPECT_EQ(gauge.geometry(), QRect(51, 73, 429, 37));
    EXPECT_EQ(gauge.ItemsCount(), 38);
    EXPECT_EQ(gauge.Min(), 0);
    EXPECT_EQ(gauge.Max(), 200);
    EXPECT_EQ(gauge.Position(), 100);
    EXPECT_EQ(gauge.Step(), 1);
    EXPECT_EQ(gauge.ItemOnBrushColor(), clAqua);
    EXPECT_EQ(gauge.ItemOnPenColor(), RGBColor(0, 128, 255));
    EXPECT_EQ(gauge.ItemOffBrushColor(), clGray);
    EXPECT_EQ(gauge.ItemOffPenColor(), clBlack);
    EXPECT_EQ(gauge.Color(), clWindow);
    EXPECT_TRUE(gauge.ReadOnly());
    EXPECT_EQ(gauge.Bevels(), (TcyBevels{
                                  {TBevelCut::bcRaised, 1, clBlack, clBlack},
                                  {TBevelCut::bcRaised, 3, clBtnHighlight, clBtnShadow},
                                  {TBevelCut::bcLowered, 1, clBtnHighlight, clBtnShadow},
                                  {TBevelCut::bcRaised, 1, clBlack, clBlack},
                              }));

    const TcyLabel& counter = *window->cyLabel1;
    EXPECT_EQ(counter.geometry(), QRect(181, 116, 186, 29));
    EXPECT_EQ(counter.Caption(), "1/2");
    EXPECT_EQ(counter.Alignment(), TAlignment::taCenter);
    EXPECT_FALSE(counter.AutoSize());
    EXPECT_TRUE(counter.Transparent());
    EXPECT_EQ(counter.Font(), (TFont{"Tahoma", -24, {}, clTeal}));
    // Deleting the window first removes it from the owner's children, so the owner's destructor
    // does not delete it again.
    delete window;
}

TEST(ProgressWindow, ShowsCentredWithoutBeingModalAndCloseOnlyHides)
{
    TfProgress window(nullptr);
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const QRect screen = window.screen()->geometry();
    // Centres are whole pixels, so an odd window size on an even screen size cannot match exactly;
    // one pixel of difference is allowed.
    EXPECT_LE(std::abs(window.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window.geometry().center().y() - screen.center().y()), 1);
    // The window lives on the stack, so closing must not delete it, or it would be destroyed a
    // second time at the end of the test.
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_NE(window.pb1, nullptr);
}

TEST(ProgressWindow, FreeingTheStoredWindowEmptiesTheGlobalReference)
{
    fProgress = new TfProgress(nullptr);
    // A new window stands at 100 of 200, so the maximum and position are both set before counting.
    // StepIt then adds the step of 1 to 0.
    fProgress->pb1->SetMax(5);
    fProgress->pb1->SetPosition(0);
    fProgress->pb1->StepIt();
    EXPECT_EQ(fProgress->pb1->Position(), 1);
    // The delete expression does not clear the pointer variable, so the null checked next has to
    // come from the window's own destruction.
    delete fProgress;
    EXPECT_EQ(fProgress, nullptr);
}

TEST(ProgressWindow, HeadingIsOpaqueGrayOnAClassicDesktop)
{
    // The name is kept rather than the pointer, because setStyle deletes the style it replaces;
    // the old style is created again from this name at the end.
    const QString themedStyle = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create("Windows"));
    {
        // Built after the switch, so that it sees the classic style, and destroyed by the inner
        // scope before the themed one returns.
        TfProgress window(nullptr);
        EXPECT_FALSE(window.myLabel3D1->Transparent());
        EXPECT_TRUE(window.cyLabel1->Transparent());
    }
    QApplication::setStyle(QStyleFactory::create(themedStyle));
}

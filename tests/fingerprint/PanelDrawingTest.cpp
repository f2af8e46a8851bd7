// Runs on a real X display (under xvfb-run): the simulated reader draws the live finger
// into the finger panel's own native window during a capture in the panel.

#include "MainWindowHarness.h"
#include "ScopedEnvironment.h"

#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTableWidget>
#include "shell/ImageBox.h"
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::binaryFolder;
using ridgemark::testing::ScopedEnvironment;

namespace {

// How many pixels are much darker than the panel's own light background.
int darkPixels(const QImage& picture)
{
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 100;
    return dark;
}

}  // namespace

TEST(PanelDrawing, TheSimulatedFingerAppearsInTheFingerPanel)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this test under xvfb-run with QT_QPA_PLATFORM=xcb";
    ridgemark::testing::MainWindowHarness harness;
    ScopedEnvironment environment("RIDGEMARK_READER_SCRIPT", "alice");
    auto& window = harness.create(binaryFolder());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QImage before = window.screen()->grabWindow(window.staticFpWnd->winId()).toImage();

    std::string captured;
    window.CaptureFinger(captured, "", false);
    ASSERT_FALSE(captured.empty());
    const QImage after = window.screen()->grabWindow(window.staticFpWnd->winId()).toImage();
    EXPECT_EQ(after.size(), QSize(97, 105));
    EXPECT_LT(darkPixels(before), 800);   // only the border
    EXPECT_GT(darkPixels(after), 1500);   // ridges
    const auto picture = ridgemark::testing::pictureFolder() / "finger-panel-after-capture.png";
    // What the screen shows, the reader's drawing included (Qt's own painting lacks it).
    window.screen()->grabWindow(window.winId()).save(QString::fromStdString(picture.string()));
    after.save(QString::fromStdString((ridgemark::testing::pictureFolder() / "finger-panel.png").string()));
}

TEST(PanelDrawing, TheFingerStaysAfterAWindowCoveredThePanel)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this test under xvfb-run with QT_QPA_PLATFORM=xcb";
    ridgemark::testing::MainWindowHarness harness;
    ScopedEnvironment environment("RIDGEMARK_READER_SCRIPT", "alice");
    auto& window = harness.create(binaryFolder());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::string captured;
    window.CaptureFinger(captured, "", false);
    ASSERT_FALSE(captured.empty());
    const auto panelPicture = [&] { return window.screen()->grabWindow(window.staticFpWnd->winId()).toImage(); };
    const QImage drawn = panelPicture();
    ASSERT_GT(darkPixels(drawn), 1500);
    {
        // A dialog over the panel's left part, as a message box or a file dialog may lie.
        QWidget dialog(nullptr, Qt::Dialog);
        dialog.setGeometry(QRect(window.staticFpWnd->mapToGlobal(QPoint(-40, -10)), QSize(90, 140)));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QTest::qWait(300);  // the main window repaints what the dialog laid bare
    const QImage uncovered = panelPicture();
    EXPECT_EQ(uncovered, drawn);
    uncovered.save(QString::fromStdString((ridgemark::testing::pictureFolder() / "finger-panel-uncovered.png").string()));
}

TEST(PanelDrawing, TheWorkbenchAfterARegistrationAndAnIdentificationShowsTheFinger)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run this test under xvfb-run with QT_QPA_PLATFORM=xcb";
    ridgemark::testing::MainWindowHarness harness;
    ScopedEnvironment environment("RIDGEMARK_READER_SCRIPT", "alice alice alice");
    auto& window = harness.create(binaryFolder());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.BtnRegistor->click();
    window.Button3->click();  // identifies and copies the panel's finger into Image1
    window.BtnIdentify->click();
    QTest::qWait(200);  // the lists repaint before the picture is taken
    EXPECT_EQ(window.LVCandidate->rowCount(), 1);
    EXPECT_GT(darkPixels(window.Image1->picture()), 1500);
    const auto picture = ridgemark::testing::pictureFolder() / "workbench-after-identification.png";
    window.screen()->grabWindow(window.winId()).save(QString::fromStdString(picture.string()));
}

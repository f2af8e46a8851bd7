/*
 * Drives the gauge through its setters and checks the position and the number of lit items it
 * reports, then how often it paints. The maximum goes in before the position, because a position
 * is held within the range in force when it is set. The tables of steps and of lit items use a
 * fresh gauge for each row, while the rounding test keeps one gauge, so its later lines depend on
 * the earlier ones.
 */
#include "PaintCounter.h"
#include "progress/SimpleGauge.h"

#include <QApplication>
#include <cmath>
#include <gtest/gtest.h>

using namespace ridgemark::progress;
using ridgemark::progress::testing::PaintCounter;

TEST(SimpleGauge, StepsByStepButNotBeyondMaxUpwardsNorBelowMinOtherwise)
{
    struct Case {
        double position, step, expected;
    };
    // 198 + 5 = 203 is held at 200 and 1 - 5 = -4 at 0; a step of 0 changes nothing.
    const Case cases[] = {
        {100, 1, 101}, {199, 1, 200}, {200, 1, 200}, {198, 5, 200},
        {5, -2, 3},    {1, -5, 0},    {0, 0, 0},     {7, 0, 7},
    };
    for (const Case& c : cases) {
        TcySimpleGauge gauge(nullptr);
        gauge.SetMax(200);
        gauge.SetPosition(c.position);
        gauge.SetStep(c.step);
        gauge.StepIt();
        EXPECT_EQ(gauge.Position(), c.expected) << c.position << " + " << c.step;
    }
}

TEST(SimpleGauge, RoundsPositionsToWholeNumbersWithinTheRange)
{
    TcySimpleGauge gauge(nullptr);
    gauge.SetMax(200);
    const std::pair<double, double> cases[] = {{99.4, 99}, {99.6, 100}, {-3, 0}, {250, 200}};
    for (const auto& [set, expected] : cases) {
        gauge.SetPosition(set);
        EXPECT_EQ(gauge.Position(), expected) << set;
    }
    // Lowering the maximum must pull the position along, from 150 to 120, and a NaN must leave
    // that 120 in place.
    gauge.SetPosition(150);
    gauge.SetMax(120);
    EXPECT_EQ(gauge.Position(), 120);
    gauge.SetPosition(std::nan(""));
    EXPECT_EQ(gauge.Position(), 120);
    // The width of this range, 2e308, overflows a double to infinity; the lit count must still
    // come out as 0.
    gauge.SetMin(-1e308);
    gauge.SetMax(1e308);
    EXPECT_EQ(gauge.LitItemsCount(), 0);
}

TEST(SimpleGauge, LightsTheWholeItemsThatThePositionHasReached)
{
    struct Case {
        double position, max;
        int items, lit;
    };
    // With a minimum of 0 the count is position * items / max, cut down: 5 * 38 / 200 = 0.95 gives
    // 0, 6 gives 1.14 and so 1. An empty range lights nothing.
    const Case cases[] = {
        {100, 200, 38, 19}, {0, 200, 38, 0},  {200, 200, 38, 38}, {5, 200, 38, 0},
        {6, 200, 38, 1},    {1, 3, 38, 12},   {0, 0, 38, 0},      {99999, 100000, 38, 37},
    };
    for (const Case& c : cases) {
        TcySimpleGauge gauge(nullptr);
        gauge.SetItemsCount(c.items);
        gauge.SetMax(c.max);
        gauge.SetPosition(c.position);
        EXPECT_EQ(gauge.LitItemsCount(), c.lit) << c.position << "/" << c.max;
    }
}

TEST(SimpleGauge, DrawsAtOnceWhenTheLitCountChangesAndNotAtAllOtherwise)
{
    QWidget window;
    window.resize(450, 60);
    auto* gauge = new TcySimpleGauge(&window);
    gauge->SetBounds(10, 10, 429, 37);
    gauge->SetItemsCount(38);
    gauge->SetMax(200);
    gauge->SetStep(1);
    gauge->SetPosition(0);
    window.show();
    QApplication::processEvents();
    // The counter goes in after the first showing has been painted, so that it starts from 0.
    PaintCounter counter;
    gauge->installEventFilter(&counter);

    for (int i = 0; i < 5; ++i)
        gauge->StepIt();  // 5 of 200: still no item lit
    EXPECT_EQ(counter.paints, 0);
    gauge->StepIt();  // 6 of 200: the first item lights
    EXPECT_EQ(counter.paints, 1) << "drawn before any window message is handled";
    gauge->StepIt();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1) << "an unchanged picture is not even scheduled";

    gauge->SetMax(14);  // 7 of 14: half of the items
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(gauge->LitItemsCount(), 19);
}

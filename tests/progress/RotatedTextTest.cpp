#include "progress/RotatedText.h"

#include <gtest/gtest.h>

using namespace ridgemark::progress;

// A caption 100 by 20 pixels. sin 40 = 0.6428, cos 40 = 0.7660; the other quadrants use the
// same values with their signs, so every expected figure below is a truncation of 64.28,
// 76.60, 12.86 (0.6428 * 20), 15.32 (0.7660 * 20) or a sum of them.
TEST(RotatedText, OffsetsTheStartByQuadrantAndBoxesTheTurnedText)
{
    struct Case {
        int angle;
        RotatedPlacement expected;
    };
    const Case cases[] = {
        {40, {.dx = 0, .dy = 64, .width = 76 + 12, .height = 64 + 15}},
        {130, {.dx = 64, .dy = 89 /* 76.60 + 12.86 */, .width = 64 + 15, .height = 76 + 12}},
        {220, {.dx = 89 /* 76.60 + 12.86 */, .dy = 15, .width = 76 + 12, .height = 64 + 15}},
        {310, {.dx = 15, .dy = 0, .width = 64 + 15, .height = 76 + 12}},
        {360, {.dx = 0, .dy = 0, .width = 100, .height = 20}},
    };
    for (const Case& c : cases) {
        const RotatedPlacement placement = PlaceRotatedText(c.angle, 100, 20);
        EXPECT_EQ(placement.dx, c.expected.dx) << c.angle;
        EXPECT_EQ(placement.dy, c.expected.dy) << c.angle;
        EXPECT_EQ(placement.width, c.expected.width) << c.angle;
        EXPECT_EQ(placement.height, c.expected.height) << c.angle;
    }
}

TEST(RotatedText, TruncatesEachProductBeforeAddingAbsoluteValues)
{
    // 0.6428 * 7 = 4.50 and 0.7660 * 7 = 5.36: rounding would give 5 and 5.
    const RotatedPlacement placement = PlaceRotatedText(40, 7, 7);
    EXPECT_EQ(placement.width, 5 + 4);
    EXPECT_EQ(placement.height, 4 + 5);
    EXPECT_EQ(placement.dy, 4);
}

/*
 * Checks the colour values from name to screen. Names turn into numbers, the numbers are shaded
 * byte by byte, and a palette turns them into the colours that Qt paints. Plain colours hold red
 * in the lowest byte, while system colours hold an index there under a top byte of FF, so the same
 * number is read in two ways.
 */
#include "progress/ColorNames.h"
#include "progress/ColorShading.h"
#include "progress/SystemColors.h"
#include "progress/TColor.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace ridgemark::progress;

TEST(ColorNames, HoldFiftyTwoDistinctNamesOfTwentyFixedThirtySystemAndTwoSpecialColours)
{
    std::set<std::string> names;
    int fixed = 0, system = 0, special = 0;
    for (const ColorName& entry : ColorNames()) {
        // Lower case makes names that differ only in case collapse into one, which the count of 52
        // would then reveal.
        names.insert(QString::fromLatin1(entry.name).toLower().toStdString());
        // System colours must be sorted out first: they too lie above 0xFFFFFF and would otherwise
        // be counted as special.
        if (IsSystemColor(entry.value))
            ++system;
        else if (entry.value <= 0xFFFFFF)
            ++fixed;
        else
            ++special;
    }
    EXPECT_EQ(names.size(), 52u);
    EXPECT_EQ(fixed, 20);
    EXPECT_EQ(system, 30);
    EXPECT_EQ(special, 2);
}

TEST(ColorNames, StoreRedInTheLowByteAndSystemIndicesInTheLowByteOfFF000000)
{
    const std::pair<const char*, TColor> cases[] = {
        {"clRed", RGBColor(255, 0, 0)},
        {"CLBLUE", RGBColor(0, 0, 255)},
        {"clteal", RGBColor(0, 128, 128)},
        {"clAqua", RGBColor(0, 255, 255)},
        {"clSkyBlue", RGBColor(166, 202, 240)},
        {"clMoneyGreen", RGBColor(192, 220, 192)},
        {"clMedGray", RGBColor(160, 160, 164)},
        {"clBtnFace", 0xFF00000F},
        {"clGrayText", 0xFF000011},
        {"clHotLight", 0xFF00001A},
        {"clMenuBar", 0xFF00001E},
        {"clNone", 0x1FFFFFFF},
        {"clDefault", 0x20000000},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(IdentToColor(QString::fromLatin1(name)), value) << name;
    // Near misses give no value: the prefix is required, and a trailing space is not trimmed.
    for (const char* unknown : {"Red", "clBrown", "", "cl", "clRed "})
        EXPECT_EQ(IdentToColor(QString::fromLatin1(unknown)), std::nullopt) << unknown;
}

TEST(ColorShading, DarkensAndLightensEachByteByTenPerCentRoundingTiesToEven)
{
    struct Case {
        TColor color;
        Shading shading;
        TColor expected;
    };
    // The expected bytes are a tenth of the old one when darkened, and 230 plus a tenth when
    // lightened. So 15 gives 1.5, rounded to 2, and ends at 232, while 45 gives 4.5, rounded to 4,
    // and ends at 234. White stays at 255, the top of the range.
    const Case cases[] = {
        {clWhite, Shading::Darken, RGBColor(26, 26, 26)},
        {clWhite, Shading::Lighten, clWhite},
        {clBlack, Shading::Lighten, RGBColor(230, 230, 230)},
        {clBlack, Shading::Darken, clBlack},
        // ties: 2.5 -> 2, 3.5 -> 4, 0.5 -> 0, 1.5 -> 2
        {RGBColor(25, 35, 5), Shading::Darken, RGBColor(2, 4, 0)},
        {RGBColor(15, 45, 250), Shading::Lighten, RGBColor(232, 234, 255)},
        // a system colour is shaded from its stored bytes, not from what it looks like
        {clBtnFace, Shading::Darken, RGBColor(2, 0, 0)},
        {clBtnFace, Shading::Lighten, RGBColor(232, 230, 230)},
        {clBtnFace, Shading::None, clBtnFace},
        {RGBColor(1, 2, 3), Shading::None, RGBColor(1, 2, 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShadeColor(c.color, c.shading), c.expected) << std::hex << c.color << " " << int(c.shading);
}

TEST(SystemColors, ResolveThroughThePaletteAndPlainColoursByTheirBytes)
{
    // Each role gets its own triple, so a colour looked up in the wrong role or group cannot match
    // by chance.
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(4, 5, 6));
    palette.setColor(QPalette::Active, QPalette::Base, QColor(7, 8, 9));
    palette.setColor(QPalette::Active, QPalette::Light, QColor(10, 11, 12));
    palette.setColor(QPalette::Active, QPalette::Dark, QColor(13, 14, 15));
    EXPECT_EQ(ColorToQColor(clBtnFace, palette), QColor(1, 2, 3));
    // Gray text comes from the Disabled group, unlike the others here, which are Active.
    EXPECT_EQ(ColorToQColor(clGrayText, palette), QColor(4, 5, 6));
    EXPECT_EQ(ColorToQColor(clWindow, palette), QColor(7, 8, 9));
    EXPECT_EQ(ColorToQColor(clBtnHighlight, palette), QColor(10, 11, 12));
    EXPECT_EQ(ColorToQColor(clBtnShadow, palette), QColor(13, 14, 15));
    EXPECT_EQ(ColorToQColor(clRed, palette), QColor(255, 0, 0));
    // 16744448 is 0xFF8000: blue 255, green 128, red 0 from the top byte down.
    EXPECT_EQ(ColorToQColor(16744448, palette), QColor(0, 128, 255));
    // Without a palette argument the application's own palette is used.
    EXPECT_EQ(ColorToQColor(clBtnFace), QGuiApplication::palette().color(QPalette::Button));
    EXPECT_EQ(QColorToColor(QColor(0, 128, 255)), 16744448u);
}

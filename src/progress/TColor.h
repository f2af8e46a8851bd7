/*
 * Packs colours into 32-bit values, takes them apart again and names the common ones. A value is
 * either three colour bytes or a marked index that has to be looked up in a palette before
 * drawing. The component readers do not check which kind they are given, so test with
 * IsSystemColor first. Everything here is constexpr and needs no running application.
 */
#pragma once

#include <cstdint>

namespace ridgemark::progress {

// A colour as the window framework stores it: red in the lowest byte, then green, then
// blue. A high byte of $FF marks a system colour whose index is in the low byte; the desktop
// decides what it looks like.
using TColor = std::uint32_t;

// Each component is cut to its low byte, so 300 becomes 44 instead of spilling into its neighbour.
// The high byte stays zero, so the result is never a system colour. RGBColor(255, 128, 0) gives
// 0x0080FF.
constexpr TColor RGBColor(int red, int green, int blue)
{
    return static_cast<TColor>(red & 0xFF) | static_cast<TColor>(green & 0xFF) << 8
        | static_cast<TColor>(blue & 0xFF) << 16;
}
constexpr int RedOf(TColor color) { return static_cast<int>(color & 0xFF); }
constexpr int GreenOf(TColor color) { return static_cast<int>(color >> 8 & 0xFF); }
constexpr int BlueOf(TColor color) { return static_cast<int>(color >> 16 & 0xFF); }

// The whole high byte must match, which keeps clNone (0x1F) and clDefault (0x20) out.
constexpr bool IsSystemColor(TColor color) { return (color >> 24) == 0xFF; }
// Meaningful only for a system colour: clRed would yield 255 here.
constexpr int SystemColorIndex(TColor color) { return static_cast<int>(color & 0xFF); }
// The mask protects the marker byte from a large index. Index 5 gives 0xFF000005, and
// SystemColorIndex returns 5 from it.
constexpr TColor SystemColor(int index) { return 0xFF000000u | static_cast<TColor>(index & 0xFF); }

// Fixed colours.
inline constexpr TColor clBlack = 0x000000;
// The hexadecimal digits read blue, green, red from the left, the reverse of the usual web
// notation; 0x000080 is therefore a dark red.
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clMoneyGreen = 0xC0DCC0;
// Red 166, green 202, blue 240.
inline constexpr TColor clSkyBlue = 0xF0CAA6;
inline constexpr TColor clCream = 0xF0FBFF;
inline constexpr TColor clMedGray = 0xA4A0A0;

// System colours, by the index of the Windows system colour of the same name.
inline constexpr TColor clScrollBar = SystemColor(0);
inline constexpr TColor clBackground = SystemColor(1);
inline constexpr TColor clActiveCaption = SystemColor(2);
inline constexpr TColor clInactiveCaption = SystemColor(3);
inline constexpr TColor clMenu = SystemColor(4);
inline constexpr TColor clWindow = SystemColor(5);
inline constexpr TColor clWindowFrame = SystemColor(6);
inline constexpr TColor clMenuText = SystemColor(7);
inline constexpr TColor clWindowText = SystemColor(8);
inline constexpr TColor clCaptionText = SystemColor(9);
inline constexpr TColor clActiveBorder = SystemColor(10);
inline constexpr TColor clInactiveBorder = SystemColor(11);
inline constexpr TColor clAppWorkSpace = SystemColor(12);
inline constexpr TColor clHighlight = SystemColor(13);
inline constexpr TColor clHighlightText = SystemColor(14);
inline constexpr TColor clBtnFace = SystemColor(15);
inline constexpr TColor clBtnShadow = SystemColor(16);
inline constexpr TColor clGrayText = SystemColor(17);
inline constexpr TColor clBtnText = SystemColor(18);
inline constexpr TColor clInactiveCaptionText = SystemColor(19);
inline constexpr TColor clBtnHighlight = SystemColor(20);
inline constexpr TColor cl3DDkShadow = SystemColor(21);
inline constexpr TColor cl3DLight = SystemColor(22);
inline constexpr TColor clInfoText = SystemColor(23);
inline constexpr TColor clInfoBk = SystemColor(24);
// Index 25 has no name here, so the numbering jumps from 24 to 26. The palette table in
// SystemColors.cpp keeps an entry for it so that later indexes still line up.
inline constexpr TColor clHotLight = SystemColor(26);
inline constexpr TColor clGradientActiveCaption = SystemColor(27);
inline constexpr TColor clGradientInactiveCaption = SystemColor(28);
inline constexpr TColor clMenuHighlight = SystemColor(29);
// The last index that table covers; a higher one would be drawn as index 5, like clWindow.
inline constexpr TColor clMenuBar = SystemColor(30);

// Special values.
inline constexpr TColor clNone = 0x1FFFFFFF;
// Neither special value counts as a system colour, so ColorToQColor turns clNone into white and
// clDefault into black. Code that gives them another meaning has to test for them before
// converting.
inline constexpr TColor clDefault = 0x20000000;

}  // namespace ridgemark::progress

#include "progress/TFont.h"

#include <cstdlib>

namespace ridgemark::progress {

QFont TFont::toQFont() const
{
    QFont font(Name);
    // Qt's pixel size is the em height, which is what a negative height gives; a cell
    // height is close enough to it for the few positive heights in use.
    if (Height != 0)
        font.setPixelSize(std::abs(Height));
    font.setBold(Style.testFlag(TFontStyle::fsBold));
    font.setItalic(Style.testFlag(TFontStyle::fsItalic));
    font.setUnderline(Style.testFlag(TFontStyle::fsUnderline));
    font.setStrikeOut(Style.testFlag(TFontStyle::fsStrikeOut));
    return font;
}

}  // namespace ridgemark::progress

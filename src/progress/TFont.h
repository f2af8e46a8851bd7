#pragma once

#include "progress/TColor.h"

#include <QFlags>
#include <QFont>
#include <QString>

namespace ridgemark::progress {

enum class TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// A control's font as the window framework describes it. A negative height is the height of
// the characters in pixels, a positive one that of the character cell; 0 is the default size.
struct TFont {
    QString Name = QStringLiteral("Tahoma");
    int Height = -11;
    TFontStyles Style;
    TColor Color = clWindowText;

    bool operator==(const TFont&) const = default;

    // The font to draw with. A face that is not installed is replaced by the font
    // configuration's choice.
    QFont toQFont() const;
};

}  // namespace ridgemark::progress

#pragma once

#include "progress/TColor.h"

#include <QString>
#include <optional>
#include <span>

namespace ridgemark::progress {

struct ColorName {
    const char* name;
    TColor value;
};

// The colour-name table: the 20 fixed colours, the 30 system colours, clNone and clDefault.
std::span<const ColorName> ColorNames();

// The colour of a name from the table ("clRed", "CLBTNFACE"), letter case ignored; nothing
// for a name that is not in the table.
std::optional<TColor> IdentToColor(const QString& ident);

}  // namespace ridgemark::progress

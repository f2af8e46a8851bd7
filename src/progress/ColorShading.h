#pragma once

#include "progress/TColor.h"

namespace ridgemark::progress {

// How the colours named in markup are changed for a highlight or shadow copy of a text.
enum class Shading { Lighten, None, Darken };

// Shades a colour by ten per cent, working on its three low bytes as they stand (a system
// colour is not resolved first and comes out as a plain colour); None returns it unchanged.
TColor ShadeColor(TColor color, Shading shading);

}  // namespace ridgemark::progress

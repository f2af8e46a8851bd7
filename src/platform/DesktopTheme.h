#pragma once

namespace ridgemark::platform {

// Whether the desktop draws controls with visual themes. The classic, unthemed look is Qt's
// "Windows" style; every other style (Fusion, the desktop's own) counts as themed.
bool visualThemesInUse();

}  // namespace ridgemark::platform

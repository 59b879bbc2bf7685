// Centring a top-level window that has no owner on the desktop's work area.
#pragma once

#include <windows.h>

namespace vellox::app {

// The top-left corner for a window of `width` by `height` centred on `area`, pulled back
// inside the area where it would stick out (its left and top edges win when it is larger).
POINT CenteredOrigin(const RECT& area, int width, int height);

// Moves `window` there, without changing its size, z-order or activation.
void CenterOnWorkArea(HWND window);

}  // namespace vellox::app

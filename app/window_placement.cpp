/*
 * Centres each axis separately with the same arithmetic, then moves the window to the resulting
 * origin.
 */
#include "app/window_placement.h"

namespace vellox::app {
namespace {

// One axis: the centre, then clamped to the area. Division truncates toward zero.
LONG CenteredStart(LONG areaStart, LONG areaEnd, int length) {
  LONG start = (areaStart + areaEnd) / 2 - length / 2;
  if (start < areaStart) {
    start = areaStart;
  } else if (start + length > areaEnd) {
    // Reached through truncation at negative coordinates: area -3 to 0 with length 3 gives -1 - 1
    // = -2, which would end at 1, so the start becomes -3.
    start = areaEnd - length;
  }
  return start;
}

}  // namespace

POINT CenteredOrigin(const RECT& area, int width, int height) {
  return {CenteredStart(area.left, area.right, width),
          CenteredStart(area.top, area.bottom, height)};
}

void CenterOnWorkArea(HWND window) {
  RECT area{};
  // This is the primary monitor's work area, whichever monitor the window is on.
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  RECT frame{};
  GetWindowRect(window, &frame);
  const POINT origin = CenteredOrigin(area, frame.right - frame.left, frame.bottom - frame.top);
  SetWindowPos(window, /*insertAfter=*/nullptr, origin.x, origin.y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace vellox::app

#include "app/window_placement.h"

#include <gtest/gtest.h>

namespace vellox::app {
namespace {

struct PlacementCase {
  const char* name;
  RECT area;
  int width;
  int height;
  POINT expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

class CenteredOriginTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(CenteredOriginTest, CentresAndKeepsTheWindowInsideTheArea) {
  const PlacementCase& c = GetParam();
  const POINT origin = CenteredOrigin(c.area, c.width, c.height);
  EXPECT_EQ(origin.x, c.expected.x);
  EXPECT_EQ(origin.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    WindowPlacement, CenteredOriginTest,
    ::testing::Values(
        PlacementCase{"Centred", {0, 0, 1024, 738}, 353, 253, {512 - 176, 369 - 126}},
        // A taskbar on the left or at the top moves the area's origin.
        PlacementCase{"OffsetArea", {60, 30, 1024, 768}, 353, 253, {542 - 176, 399 - 126}},
        // Odd sums and sizes: each division truncates on its own.
        PlacementCase{"OddSizes", {0, 0, 1023, 767}, 351, 251, {511 - 175, 383 - 125}},
        // Truncation toward zero, not downward, on an area left of the primary screen.
        PlacementCase{"NegativeArea", {-1023, -767, 0, 0}, 351, 251, {-511 - 175, -383 - 125}},
        // There the truncated centre can push a window that just fits past the far edge.
        PlacementCase{"PulledBackFromTheFarEdge", {-1001, -101, 0, 0}, 1001, 101, {-1001, -101}},
        PlacementCase{"WiderThanTheArea", {10, 20, 310, 220}, 400, 300, {10, 20}},
        PlacementCase{"ExactFit", {0, 0, 353, 253}, 353, 253, {0, 0}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(WindowPlacement, CenterOnWorkAreaMovesWithoutResizing) {
  const HWND window = CreateWindowA("STATIC", "", WS_POPUP, 3, 4, 300, 200, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  CenterOnWorkArea(window);
  RECT area{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  RECT frame{};
  GetWindowRect(window, &frame);
  DestroyWindow(window);
  EXPECT_EQ(frame.right - frame.left, 300);
  EXPECT_EQ(frame.bottom - frame.top, 200);
  EXPECT_EQ(frame.left, (area.left + area.right) / 2 - 150);
  EXPECT_EQ(frame.top, (area.top + area.bottom) / 2 - 100);
}

}  // namespace
}  // namespace vellox::app

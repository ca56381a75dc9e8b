// The main window's size on screens of other densities and sizes.
#include "scaling.hpp"

#include <gtest/gtest.h>

namespace orbilane::gui {
namespace {

TEST(WindowSizes, OpenScaledWithinTheScreenAndNeverBelowTheSmallest) {
  struct Case {
    const char* name;
    double scale;
    WindowSize screen;
    WindowSize opening;
  };
  // Size and margin both grow with the scale. At 1.5 the wanted 1360 x 800 becomes 2040 x 1200,
  // and the screen leaves 1920 - 60 by 1080 - 120, so 1860 x 960 opens. In the last case 1840 x
  // 920 would remain, and the smallest size, 2080 x 1240, wins.
  const Case cases[] = {
      {"96 dpi, room to spare", 1.0, {1600, 1000}, {1360, 800}},
      {"192 dpi, room to spare", 2.0, {3840, 2160}, {2720, 1600}},
      {"150 % on a 1920 x 1080 laptop", 1.5, {1920, 1080}, {1860, 960}},
      {"96 dpi on a small screen", 1.0, {1280, 720}, {1240, 640}},
      {"a screen smaller than the smallest size", 2.0, {1920, 1080}, {2080, 1240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(opening_window_size(c.scale, c.screen), c.opening);
  }
  EXPECT_EQ(minimum_window_size(1.0), (WindowSize{1040, 620}));
  EXPECT_EQ(minimum_window_size(1.5), (WindowSize{1560, 930}));
}

}  // namespace
}  // namespace orbilane::gui

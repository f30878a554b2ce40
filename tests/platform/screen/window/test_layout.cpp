// Scaling of the screen into the window and of the zoom's text.
#include <gtest/gtest.h>

#include "platform/screen/window/layout.h"

namespace {

using namespace pc;
using namespace pc::window;

TEST(WindowLayout, TheScreenKeepsItsShapeCentredOnBlack) {
  struct Case {
    int w, h;
    Rect expected;
  } cases[] = {
      {640, 400, {0, 0, 640, 400}},       {1280, 800, {0, 0, 1280, 800}},
      {1920, 1080, {96, 0, 1728, 1080}},  // 2.7 times: a row 43 pixels, 12 mm on a 24-inch
      {1920, 1200, {0, 0, 1920, 1200}},   {1024, 768, {0, 64, 1024, 640}},
      {700, 400, {30, 0, 640, 400}},      {640, 500, {0, 50, 640, 400}},
      {320, 200, {0, 0, 320, 200}},       {3, 1000, {0, 499, 3, 1}},
      {0, 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_screen(c.w, c.h), c.expected) << c.w << "x" << c.h;
}

TEST(WindowLayout, TheZoomFillsTheWindowButForAMarginWithItsShapeKept) {
  struct Case {
    int lines, columns, w, h;
    Rect expected;
  } cases[] = {
      // 4 lines of 20 cells: 160x64 pixels. At 1280x800 less 64/40 margins
      // the width sets the scale (7.2).
      {4, 20, 1280, 800, {64, 170, 1152, 460}},
      // A tall narrow window: still the width; a wide low one: the height.
      {4, 20, 400, 1600, {20, 728, 360, 144}},
      {4, 20, 3000, 300, {1162, 15, 675, 270}},
      // Nothing to draw has no size.
      {0, 0, 800, 600, {40, 30, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(zoom_place(c.lines, c.columns, c.w, c.h), c.expected) << c.w << "x" << c.h;
}

}  // namespace

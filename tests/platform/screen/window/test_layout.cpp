// Scaling of the screen into the window and of the enlarged spans.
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

TEST(WindowLayout, SpansFillTheWidthOrTheirThirdOfTheHeight) {
  const ZoomSpan values[3] = {{10, 16, 12}, {12, 16, 12}, {14, 16, 12}};
  struct Case {
    int columns, w, h;
    Rect first, last;  // where the first and the third span go
  } cases[] = {
      // 40 columns: a field is 192x16 pixels. At 1920x1080 the width sets
      // the scale (10, digits 28 mm on a 24-inch); the bands are 360 high.
      {40, 1920, 1080, {0, 100, 1920, 160}, {0, 820, 1920, 160}},
      // A tall narrow window: still the width.
      {40, 480, 1920, {0, 300, 480, 40}, {0, 1580, 480, 40}},
      // A wide low one: a third of the height (16 -> 100), centred across.
      {40, 3000, 300, {900, 0, 1200, 100}, {900, 200, 1200, 100}},
      // 80 columns: 96x16 pixels, twice the scale for the same window.
      {80, 1920, 1080, {0, 20, 1920, 320}, {0, 740, 1920, 320}},
  };
  for (const Case& c : cases) {
    ZoomPlace places[3];
    zoom_layout(values, 3, c.columns, c.w, c.h, places);
    int cell = 640 / c.columns;
    EXPECT_EQ(places[0].from, (Rect{15 * cell, 9 * 16, 12 * cell, 16})) << c.w;
    EXPECT_EQ(places[2].from, (Rect{15 * cell, 13 * 16, 12 * cell, 16})) << c.w;
    EXPECT_EQ(places[0].to, c.first) << c.columns << " " << c.w << "x" << c.h;
    EXPECT_EQ(places[2].to, c.last) << c.columns << " " << c.w << "x" << c.h;
  }
}

TEST(WindowLayout, SpansAreCutToTheScreen) {
  const ZoomSpan spans[3] = {{1, 35, 12}, {26, 1, 5}, {3, 41, 2}};
  ZoomPlace places[3];
  zoom_layout(spans, 3, 40, 1200, 900, places);
  EXPECT_EQ(places[0].from, (Rect{34 * 16, 0, 6 * 16, 16}));  // columns 35-40
  EXPECT_EQ(places[0].to.w, 1200);
  EXPECT_EQ(places[1].from.w * places[1].from.h, 0);  // below the last row
  EXPECT_EQ(places[2].from.w * places[2].from.h, 0);  // right of the last column
  EXPECT_EQ(places[1].to.w * places[1].to.h, 0);
}

}  // namespace

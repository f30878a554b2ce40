// Where the 640x400 text screen lands in a window of any size, and where
// the enlarged spans go while the zoom is on. Pure arithmetic.
#pragma once
#include "platform/screen/screen.h"

namespace pc::window {

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// The screen at the largest scale that keeps its shape, centred; the rest
// of the window is black. Never smaller than one pixel a side.
Rect fit_screen(int window_w, int window_h);

// A span's cells in the screen's pixels, and where it is drawn enlarged.
struct ZoomPlace {
  Rect from;  // in the 640x400 screen
  Rect to;    // in the window
};
// The spans one under the other, each in its own band of the window's
// height (a third of it for three), each scaled with its shape kept to the
// window's width or its band's height, whichever is less, and centred in
// the band. Spans outside the screen are cut to it; `out` gets `count`
// places (a span cut away entirely gets an empty one).
void zoom_layout(const ZoomSpan* spans, int count, int columns, int window_w, int window_h, ZoomPlace* out);

}  // namespace pc::window

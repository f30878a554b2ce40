// Where the 640x400 text screen lands in a window of any size, and where
// the zoom's text goes while the zoom is on. Pure arithmetic.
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

// Where the zoom's text (`lines` x `columns` cells of 8x16 pixels) is
// drawn: as large as the window allows less a margin of a twentieth on
// every side, its shape kept, centred.
Rect zoom_place(int lines, int columns, int window_w, int window_h);

}  // namespace pc::window

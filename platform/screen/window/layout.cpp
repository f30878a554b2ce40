// Scaling of the screen and of the zoom.
#include "platform/screen/window/layout.h"

#include <algorithm>

#include "platform/screen/vga/pixels.h"

namespace pc::window {
namespace {

// `w` x `h` scaled by the largest factor that fits `box`, centred in it.
Rect fit(int w, int h, Rect box) {
  if (w <= 0 || h <= 0 || box.w <= 0 || box.h <= 0) return {box.x, box.y, 0, 0};
  // Compare w/h with box.w/box.h without rounding: the tighter side sets the scale.
  long long across = static_cast<long long>(box.w) * h, down = static_cast<long long>(box.h) * w;
  int fw, fh;
  if (across <= down) {
    fw = box.w;
    fh = static_cast<int>(static_cast<long long>(box.w) * h / w);
  } else {
    fh = box.h;
    fw = static_cast<int>(static_cast<long long>(box.h) * w / h);
  }
  fw = std::max(fw, 1);
  fh = std::max(fh, 1);
  return {box.x + (box.w - fw) / 2, box.y + (box.h - fh) / 2, fw, fh};
}

}  // namespace

Rect fit_screen(int window_w, int window_h) {
  return fit(vga::kScreenWidth, vga::kScreenHeight, {0, 0, std::max(window_w, 1), std::max(window_h, 1)});
}

Rect zoom_place(int lines, int columns, int window_w, int window_h) {
  const int mx = window_w / 20, my = window_h / 20;
  return fit(columns * vga::kGlyphWidth, lines * vga::kGlyphHeight,
             {mx, my, std::max(window_w - 2 * mx, 1), std::max(window_h - 2 * my, 1)});
}

}  // namespace pc::window

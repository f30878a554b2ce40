// Scaling of the screen and of the enlarged spans.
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

void zoom_layout(const ZoomSpan* spans, int count, int columns, int window_w, int window_h, ZoomPlace* out) {
  const int cell_w = vga::cell_width(columns);
  for (int i = 0; i < count; ++i) {
    const ZoomSpan& s = spans[i];
    int first = std::max(s.col, 1), last = std::min(s.col + s.width - 1, columns);
    bool inside = s.row >= 1 && s.row <= kScreenRows && first <= last;
    Rect from{(first - 1) * cell_w, (s.row - 1) * vga::kGlyphHeight, inside ? (last - first + 1) * cell_w : 0,
              inside ? vga::kGlyphHeight : 0};
    int top = window_h * i / count, bottom = window_h * (i + 1) / count;
    out[i] = {from, fit(from.w, from.h, {0, top, window_w, bottom - top})};
  }
}

}  // namespace pc::window

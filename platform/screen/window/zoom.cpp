#include "platform/screen/window/zoom.h"

#include <algorithm>
#include <cstring>

namespace pc::window {
namespace {

constexpr uint8_t kYellow = 0x0E;  // the readout's letters, title and questions
constexpr uint8_t kPlain = 0x07;
constexpr uint8_t kErrors = 0x0C;  // light red once a count is lost
constexpr int kFull = 2, kHalf = 1;
constexpr int kValueStart = 2 * kFull;  // after the letter and a space

int length(const char* text, int size) { return static_cast<int>(strnlen(text, static_cast<size_t>(size))); }

// The value's whole part: up to its point, or all of it without one.
int whole_width(const ModelAxis& a) {
  const int n = length(a.value, sizeof a.value);
  const char* point = static_cast<const char*>(std::memchr(a.value, '.', static_cast<size_t>(n)));
  return point ? static_cast<int>(point - a.value) : n;
}

// `count` characters of `text` at (line, col) in glyphs of `size`.
void put(ZoomText& out, int line, int col, const char* text, int count, int size, uint8_t attr) {
  for (int i = 0; i < count && text[i] && out.count < kZoomGlyphs; ++i) {
    const int at = col + i * size;
    if (at + size > kZoomColumns || line + size > kZoomLines) return;
    out.glyphs[out.count++] = ZoomGlyph{line, at, size, Cell{static_cast<uint8_t>(text[i]), attr}};
    out.columns = std::max(out.columns, at + size);
    out.lines = std::max(out.lines, line + size);
  }
}

template <size_t N>
void put_text(ZoomText& out, int line, int col, const char (&text)[N], int size, uint8_t attr) {
  put(out, line, col, text, length(text, N), size, attr);
}

}  // namespace

int zoom_point_column(const ReadoutModel& m) {
  int whole = 0;
  for (const ModelAxis& a : m.axes) whole = std::max(whole, whole_width(a));
  return kValueStart + kFull * whole;
}

void zoom_text(const ReadoutModel& m, ZoomText& out) {
  out.count = out.lines = out.columns = 0;
  put_text(out, 0, 0, m.title, kHalf, kYellow);
  if (m.holes[0]) put_text(out, 0, length(m.title, sizeof m.title) + 2, m.holes, kHalf, kYellow);
  const int point = zoom_point_column(m);
  int fraction = 0;
  for (const ModelAxis& a : m.axes) fraction = std::max(fraction, length(a.value, sizeof a.value) - whole_width(a));
  // Beside the values, half a cell after the longest.
  const int side = point + kFull * fraction + kHalf;
  int line = 1;
  for (const ModelAxis& a : m.axes) {
    const char letter[2] = {a.letter, 0};
    put_text(out, line, 0, letter, kFull, kYellow);
    put_text(out, line, point - kFull * whole_width(a), a.value, kFull, a.attr);
    put_text(out, line, side, a.unit, kHalf, kPlain);
    const int markers = length(a.markers, sizeof a.markers);
    put_text(out, line + 1, side, a.markers, kHalf, kPlain);
    const bool lost = a.errors[0] && std::strcmp(a.errors, "E0") != 0;
    put_text(out, line + 1, side + markers + (markers ? 1 : 0), a.errors, kHalf, lost ? kErrors : kPlain);
    line += kFull;
  }
  for (const auto& speed : m.speed)
    if (speed[0]) put_text(out, line++, 0, speed, kHalf, kPlain);
  if (m.touch[0]) put_text(out, line++, 0, m.touch, kHalf, kPlain);
  // A row of the screen is 40 cells: a message at half size is never wider
  // than the values' lines by much, and is not broken.
  for (const auto& message : m.message)
    if (message[0]) put_text(out, line++, 0, message, kHalf, kYellow);
}

}  // namespace pc::window

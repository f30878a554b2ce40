#include "platform/screen/window/zoom.h"

#include <algorithm>
#include <cstring>

namespace pc::window {
namespace {

constexpr uint8_t kLetter = 0x0E;  // yellow, as the readout's letters
constexpr uint8_t kPlain = 0x07;
constexpr uint8_t kErrors = 0x0C;  // light red once a count is lost
constexpr int kValueStart = 2;     // after the letter and a space

int length(const char* text, int size) { return static_cast<int>(strnlen(text, static_cast<size_t>(size))); }

// The value's whole part: up to its point, or all of it without one.
int whole_width(const ModelAxis& a) {
  const int n = length(a.value, sizeof a.value);
  const char* point = static_cast<const char*>(std::memchr(a.value, '.', static_cast<size_t>(n)));
  return point ? static_cast<int>(point - a.value) : n;
}

void put(ZoomText& out, int line, int col, const char* text, int size, uint8_t attr) {
  for (int i = 0; i < size && text[i] && col + i < kZoomColumns; ++i) out.cells[line][col + i] = Cell{static_cast<uint8_t>(text[i]), attr};
  out.columns = std::max(out.columns, std::min(kZoomColumns, col + length(text, size)));
}

// The widest text of one field over the axes.
template <int N>
int widest(const ReadoutModel& m, char (ModelAxis::*field)[N]) {
  int w = 0;
  for (const ModelAxis& a : m.axes) w = std::max(w, length(a.*field, N));
  return w;
}

}  // namespace

int zoom_point_column(const ReadoutModel& m) {
  int whole = 0;
  for (const ModelAxis& a : m.axes) whole = std::max(whole, whole_width(a));
  return kValueStart + whole;
}

void zoom_text(const ReadoutModel& m, ZoomText& out) {
  for (auto& line : out.cells)
    for (Cell& c : line) c = Cell{' ', kPlain};
  out.columns = 0;
  int line = 0;
  put(out, line, 0, m.title, sizeof m.title, kLetter);
  if (m.holes[0]) put(out, line, length(m.title, sizeof m.title) + 2, m.holes, sizeof m.holes, kPlain);
  ++line;
  const int point = zoom_point_column(m);
  int fraction = 0;
  for (const ModelAxis& a : m.axes) fraction = std::max(fraction, length(a.value, sizeof a.value) - whole_width(a));
  // The columns after the values, each as wide as its widest text, and
  // none at all where no axis has one.
  const int unit_col = point + fraction + 1;
  const int units = widest(m, &ModelAxis::unit);
  const int markers_col = unit_col + (units ? units + 1 : 0);
  const int markers = widest(m, &ModelAxis::markers);
  const int errors_col = markers_col + (markers ? markers + 1 : 0);
  for (const ModelAxis& a : m.axes) {
    const char letter[2] = {a.letter, 0};
    put(out, line, 0, letter, 2, kLetter);
    put(out, line, point - whole_width(a), a.value, sizeof a.value, a.attr);
    put(out, line, unit_col, a.unit, sizeof a.unit, kPlain);
    put(out, line, markers_col, a.markers, sizeof a.markers, kPlain);
    const bool lost = a.errors[0] && std::strcmp(a.errors, "E0") != 0;
    put(out, line, errors_col, a.errors, sizeof a.errors, lost ? kErrors : kPlain);
    ++line;
  }
  for (const auto& speed : m.speed)
    if (speed[0]) put(out, line++, 0, speed, sizeof speed, kPlain);
  if (m.touch[0]) put(out, line++, 0, m.touch, sizeof m.touch, kPlain);
  out.lines = line;
}

}  // namespace pc::window

#include "readout/display/readout_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/screen/screen.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"

namespace {

constexpr uint8_t kValueAttr = 0x0F;  // bright white on black, as the field
constexpr int kRows = 25;
constexpr int kColumns = 40;

// One axis's row as the readout wrote it: the marker columns are kept as
// cells, so that "B" written over "R" reads "B", as on the screen.
struct AxisRow {
  char letter;
  char unit[4];
  char marks[kColumns];
  char value[16];
  uint8_t attr;
  char errors[8];
  bool referenced;  // "R" left of the letter: the marker "Ref"
};

struct Model {
  char title[24];
  char tool[8];
  char holes[40];
  AxisRow axes[pc::kModelAxes];
  char speed[pc::kModelSpeedLines][41];
  char touch[41];
  char message_rows[kRows][kColumns];  // the cells of the messages written
  bool asking;
};

Model g_model;
bool g_left = true;    // not shown until the next frame
bool g_dirty = false;  // changed since it was handed over

// `text` into a field of the model, cut to it and padded with zeros, so
// that equal models compare equal byte for byte.
template <size_t N>
void set(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

bool valid_axis(int number) { return number >= 1 && number <= pc::kModelAxes; }

// Cells from `from` to `to` as one text: blanks at either end dropped, a
// run of blanks between words made one.
template <size_t N>
void words_of(const char* cells, int count, char (&out)[N]) {
  std::memset(out, 0, N);
  size_t n = 0;
  bool gap = false;
  for (int i = 0; i < count && n + 1 < N; ++i) {
    if (cells[i] == ' ' || cells[i] == 0) {
      gap = n > 0;
      continue;
    }
    if (gap && n + 2 < N) out[n++] = ' ';
    gap = false;
    out[n++] = cells[i];
  }
}

// A row's cells without the blanks at either end (inner blanks kept).
template <size_t N>
void trimmed_row(const char* cells, char (&out)[N]) {
  int first = 0, last = kColumns;
  while (first < last && cells[first] == ' ') ++first;
  while (last > first && cells[last - 1] == ' ') --last;
  std::memset(out, 0, N);
  std::memcpy(out, cells + first, std::min(static_cast<size_t>(last - first), N - 1));
}

void join(char* text, size_t size, const char* word) {
  if (!*word) return;
  const size_t n = std::strlen(text);
  std::snprintf(text + n, size - n, "%s%s", n ? " " : "", word);
}

// The tool's offsets are taken off X and Z (not off a rotary one).
bool takes_tool(int number) { return number != 2 && axis_by_number(number).rotary != 1; }

void compose(pc::ReadoutModel& out) {
  std::memset(&out, 0, sizeof out);
  set(out.title, g_model.title);
  set(out.holes, g_model.holes);
  for (int i = 0; i < pc::kModelAxes; ++i) {
    const AxisRow& row = g_model.axes[i];
    pc::ModelAxis& a = out.axes[i];
    a.letter = row.letter;
    set(a.value, row.value);
    set(a.unit, row.unit);
    words_of(row.marks, kColumns, a.markers);
    if (row.referenced) join(a.markers, sizeof a.markers, "Ref");
    if (g_model.tool[0] && takes_tool(i + 1)) join(a.markers, sizeof a.markers, g_model.tool);
    set(a.errors, row.errors);
    a.attr = row.attr;
  }
  for (int i = 0; i < pc::kModelSpeedLines; ++i) set(out.speed[i], g_model.speed[i]);
  set(out.touch, g_model.touch);
  int line = 0;
  for (int r = 0; r < kRows && line < pc::kModelMessageLines; ++r) {
    trimmed_row(g_model.message_rows[r], out.message[line]);
    if (out.message[line][0]) ++line;
  }
  out.asking = g_model.asking;
}

}  // namespace

void model_frame(const char* title) {
  std::memset(&g_model, 0, sizeof g_model);
  char trimmed[kColumns];
  std::memset(trimmed, ' ', sizeof trimmed);
  if (title) std::memcpy(trimmed, title, std::min(std::strlen(title), sizeof trimmed));
  trimmed_row(trimmed, g_model.title);
  for (AxisRow& row : g_model.axes) {
    std::memset(row.marks, ' ', sizeof row.marks);
    row.attr = kValueAttr;
  }
  for (auto& row : g_model.message_rows) std::memset(row, ' ', sizeof row);
  g_left = false;
  g_dirty = true;
}

void model_axis(int number, char letter, const char* unit) {
  if (!valid_axis(number)) return;
  g_model.axes[number - 1].letter = letter;
  set(g_model.axes[number - 1].unit, unit);
  g_dirty = true;
}

void model_mark(int number, int col, const char* text) {
  if (!valid_axis(number)) return;
  char* cells = g_model.axes[number - 1].marks;
  for (int c = col; *text && c <= kColumns; ++c, ++text)
    if (c >= 1) cells[c - 1] = *text;
  g_dirty = true;
}

void model_tool(const char* text) {
  set(g_model.tool, text);
  g_dirty = true;
}

void model_errors(int number, const char* text) {
  if (!valid_axis(number)) return;
  char cells[sizeof g_model.axes[0].errors];
  words_of(text, static_cast<int>(std::strlen(text)), cells);
  set(g_model.axes[number - 1].errors, cells);
  g_dirty = true;
}

void model_value(int number, const char* text, int colour) {
  if (!valid_axis(number)) return;
  AxisRow& row = g_model.axes[number - 1];
  set(row.value, text);
  row.attr = colour < 0 ? kValueAttr : static_cast<uint8_t>(colour & 15);
  g_dirty = true;
}

void model_speed(int number, const char* text) {
  if (!valid_axis(number)) return;
  char line[sizeof g_model.speed[0]];
  std::snprintf(line, sizeof line, "%c %s", g_model.axes[number - 1].letter, text);
  set(g_model.speed[number - 1], line);
  g_dirty = true;
}

void model_holes(const char* text) {
  set(g_model.holes, text);
  g_dirty = true;
}

void model_touch(const char* text) {
  set(g_model.touch, text);
  g_dirty = true;
}

void model_referenced(int number) {
  if (!valid_axis(number)) return;
  g_model.axes[number - 1].referenced = true;
  g_dirty = true;
}

void model_message(int row, int col, const char* text) {
  for (; *text; ++text) {
    if (*text == '\n') {
      ++row;
      col = 1;
      continue;
    }
    if (col > kColumns) {
      ++row;
      col = 1;
    }
    if (row >= 1 && row <= kRows && col >= 1) g_model.message_rows[row - 1][col - 1] = *text;
    ++col;
  }
  g_dirty = true;
}

void model_asking(bool asking) {
  g_model.asking = asking;
  g_dirty = true;
}

void model_publish() {
  if (g_left || !g_dirty) return;
  pc::ReadoutModel out;
  compose(out);
  pc::readout_model_set(out);
  g_dirty = false;
}

void model_leave() {
  g_left = true;
  pc::readout_model_clear();
}

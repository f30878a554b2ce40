// The cell buffer read back as text for tests.
#include "platform/screen/headless.h"

#include <cstdio>

#include "platform/os/cp437.h"
#include "platform/screen/screen.h"

namespace pc {
namespace {

// The generation handed in is dropped afterwards. Each call fills a new snapshot, so results of
// two calls may differ if the screen changed in between.
ScreenSnapshot take() {
  ScreenSnapshot snap;
  uint64_t generation = 0;
  screen_snapshot(snap, generation);
  return snap;
}

// The right edge is the snapshot's own column count, so every caller follows the current mode.
bool inside(const ScreenSnapshot& snap, int row, int col) {
  return row >= 1 && row <= kScreenRows && col >= 1 && col <= snap.columns;
}

std::string text_of(const ScreenSnapshot& snap, int row, int col, int length) {
  std::string out;
  // Stops at the first cell outside the screen: with 80 columns, column 78 and length 12 give the
  // three characters of columns 78 to 80.
  for (int c = col; c < col + length && inside(snap, row, c); ++c)
    out.push_back(static_cast<char>(snap.cells[row - 1][c - 1].ch));
  return out;
}

}  // namespace

// kMaxColumns is only an upper bound; text_of() cuts the row at the mode's width.
std::string screen_row(int row) { return screen_text(row, 1, kMaxColumns); }

std::string screen_row_utf8(int row) { return cp437_string_to_utf8(screen_row(row)); }

std::string screen_text(int row, int col, int length) {
  ScreenSnapshot snap = take();
  if (col < 1) return {};
  return text_of(snap, row, col, length);
}

std::string screen_text_utf8(int row, int col, int length) {
  return cp437_string_to_utf8(screen_text(row, col, length));
}

uint8_t screen_char(int row, int col) {
  ScreenSnapshot snap = take();
  return inside(snap, row, col) ? snap.cells[row - 1][col - 1].ch : 0;
}

uint8_t screen_attr(int row, int col) {
  ScreenSnapshot snap = take();
  return inside(snap, row, col) ? snap.cells[row - 1][col - 1].attr : 0;
}

std::string screen_attr_row(int row) {
  ScreenSnapshot snap = take();
  std::string out;
  for (int c = 1; inside(snap, row, c); ++c) {
    // Two hex digits and the terminating zero.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", snap.cells[row - 1][c - 1].attr);
    out += hex;
  }
  return out;
}

std::string screen_dump() {
  // One snapshot serves the rows and the cursor, so they belong together.
  ScreenSnapshot snap = take();
  std::string out;
  for (int r = 1; r <= kScreenRows; ++r) out += cp437_string_to_utf8(text_of(snap, r, 1, snap.columns)) + "\n";
  if (snap.cursor_visible) out += "cursor " + std::to_string(snap.cursor_row) + "," + std::to_string(snap.cursor_col) + "\n";
  return out;
}

// Row and column read by separate calls come from separate snapshots.
int cursor_row() { return take().cursor_row; }
int cursor_col() { return take().cursor_col; }
bool cursor_visible() { return take().cursor_visible; }

}  // namespace pc

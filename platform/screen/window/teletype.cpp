// A terminal's ordinary screen, reduced to what the start mode writes.
#include "platform/screen/window/teletype.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace pc::window {
namespace {

constexpr Cell kBlank{' ', 0x07};

void new_line(Teletype& t) {
  t.col = 0;
  if (t.row < kScreenRows - 1) {
    ++t.row;
    return;
  }
  // Source and target rows overlap, hence memmove; the cursor stays on the last row, which is then
  // blanked.
  std::memmove(t.cells[0], t.cells[1], sizeof t.cells - sizeof t.cells[0]);
  std::fill(std::begin(t.cells[kScreenRows - 1]), std::end(t.cells[kScreenRows - 1]), kBlank);
}

}  // namespace

Teletype::Teletype() {
  for (auto& line : cells) std::fill(std::begin(line), std::end(line), kBlank);
}

void teletype_write(Teletype& t, const char* text, unsigned length) {
  for (unsigned i = 0; i < length; ++i) {
    auto ch = static_cast<uint8_t>(text[i]);
    switch (ch) {
      case '\n': new_line(t); break;
      case '\r': t.col = 0; break;
      // After 80 characters col is 80 and counts as 79 here, so a backspace gives 78; at 0 it
      // stays.
      case '\b': t.col = std::max(std::min(t.col, kMaxColumns - 1) - 1, 0); break;
      case '\t': t.col = std::min((t.col / 8 + 1) * 8, kMaxColumns - 1); break;
      default:
        // Wrapping waits for the next character, so a full line followed by a newline moves down
        // one row, not two.
        if (t.col == kMaxColumns) new_line(t);
        t.cells[t.row][t.col++] = Cell{ch, 0x07};
    }
  }
}

void teletype_snapshot(const Teletype& t, ScreenSnapshot& out) {
  out.mode = VideoMode::start;
  out.columns = kMaxColumns;
  out.cursor_visible = true;
  out.cursor_row = t.row + 1;
  // The snapshot's cursor counts from 1; with a wrap pending, col 80 is shown on column 80.
  out.cursor_col = std::min(t.col, kMaxColumns - 1) + 1;
  std::memcpy(out.cells, t.cells, sizeof out.cells);
  out.model_shown = false;
}

}  // namespace pc::window

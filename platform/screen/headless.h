// A view of the screen's cell buffer for tests, without a terminal.
// Rows and columns are screen coordinates counted from 1 (not the text
// window's). Characters are the buffer's CP437 bytes unless the name says
// utf8. Reads outside the screen give empty text and attribute 0.
//
//   pc::screen_row(2)             "  Master Mode ..." all columns of row 2,
//                                 trailing spaces kept (40 or 80 bytes)
//   pc::screen_text(10, 16, 12)   12 characters from row 10, column 16
//   pc::screen_attr(10, 16)       0x0F: bright white on black
//   pc::screen_dump()             all 25 rows as UTF-8, for failure messages
#pragma once
#include <cstdint>
#include <string>

namespace pc {

// Columns of the current mode (80 in the start mode).
std::string screen_row(int row);
std::string screen_row_utf8(int row);
// `length` characters from (row, col), cut at the right edge of the mode.
std::string screen_text(int row, int col, int length);
std::string screen_text_utf8(int row, int col, int length);
uint8_t screen_char(int row, int col);
uint8_t screen_attr(int row, int col);  // background << 4 | foreground
// The attributes of a row as hex pairs, "1E1E1E..." (one per column).
std::string screen_attr_row(int row);
// Every row as UTF-8 with trailing spaces kept, each ended by "\n", the
// cursor's row and column after them when it is visible.
std::string screen_dump();
// Screen coordinates of the cursor and whether it is shown.
int cursor_row();
int cursor_col();
bool cursor_visible();

}  // namespace pc

// Text at a window position through the screen library, in the current
// colours: the frame's, the menu's and the dialogs' way of painting.
#pragma once
#include "platform/screen/screen.h"

inline void write_at(int row, int col, const char* text) {
  pc::set_position(row, col);
  pc::write_text(text);
}

// `count` blanks from (row, col), wrapping as any text does.
inline void blank(int row, int col, int count) {
  pc::set_position(row, col);
  for (int i = 0; i < count; ++i) pc::write_text(" ");
}

// The start mode's "ordinary screen" in a window: text written in the mode
// active at start scrolls up an 80x25 page in light grey on black, as on a
// terminal's own screen, with the cursor after the last character. Pure.
#pragma once
#include "platform/screen/screen.h"

namespace pc::window {

struct Teletype {
  Cell cells[kScreenRows][kMaxColumns];
  int row = 0, col = 0;  // from 0; col 80 until the next character wraps
  Teletype();
};

// CP437 bytes: "\n" starts the next line, "\r" goes to its first column,
// "\b" one back, "\t" to the next multiple of 8; other codes are glyphs.
void teletype_write(Teletype& t, const char* text, unsigned length);
// The page as a snapshot in 80 columns with the cursor shown.
void teletype_snapshot(const Teletype& t, ScreenSnapshot& out);

}  // namespace pc::window

// The cell buffer as terminal cells: glyphs, colours, 40-column doubling and
// the cells that changed since the last frame. No terminal I/O here.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/screen/screen.h"

namespace pc::term {

struct RenderStyle {
  bool utf8 = true;             // Unicode glyphs; ASCII stand-ins otherwise
  bool sixteen_colours = true;  // bright colours as ANSI 8-15; else bold
};

// One terminal cell: glyph and ANSI colours (fg 0-15, bg 0-7).
struct TermCell {
  char32_t glyph;
  uint8_t fg, bg;
  bool bold;
  bool operator==(const TermCell&) const = default;
};

// A cell to draw at a terminal position counted from 0.
struct TermDraw {
  int row, col;
  TermCell cell;
};

struct TermCursor {
  bool visible;
  int row, col;  // from 0
  bool operator==(const TermCursor&) const = default;
};

// PC colour to ANSI colour: bits 0 (blue) and 2 (red) swap places.
int ansi_colour(int pc_colour);
// The glyph of a CP437 code.
char32_t cp437_glyph(uint8_t ch, bool utf8);
// The CP437 code drawn in the second terminal column of a 40-column cell:
// lines and blocks carry on, corners and tees continue with their right arm,
// everything else is blank.
uint8_t fill_code(uint8_t ch);

TermCell term_cell(Cell c, const RenderStyle& style);
TermCell term_fill(Cell c, const RenderStyle& style);

// Appends the terminal cells that differ between `before` and `now`; every
// cell of the 80x25 area when `before` is null or the modes differ.
void render_changes(const ScreenSnapshot& now, const ScreenSnapshot* before,
                    const RenderStyle& style, std::vector<TermDraw>& out);
TermCursor term_cursor(const ScreenSnapshot& s);

}  // namespace pc::term

// Cell buffer to terminal cells.
#include "platform/screen/term/render.h"

#include "platform/screen/term/glyphs.h"

namespace pc::term {

// Turns a screen snapshot into terminal draw entries and a cursor position. render_changes picks
// the cells to redraw and passes each through term_cell, adding term_fill for the second column
// when cells are doubled; both translate the character code and the attribute separately.
// term_cursor applies the same doubling, so the cursor lands on its cell. Nothing is kept between
// calls: the caller supplies the earlier snapshot.
int ansi_colour(int pc_colour) {
  int n = pc_colour & 0x0F;
  // Bits 1 and 3 stay put: 1 becomes 4, 6 becomes 3 and 12 becomes 9.
  return (n & 0b1010) | ((n & 1) << 2) | ((n >> 2) & 1);
}

char32_t cp437_glyph(uint8_t ch, bool utf8) {
  return utf8 ? glyph_unicode(ch) : static_cast<char32_t>(glyph_ascii(ch));
}

uint8_t fill_code(uint8_t ch) {
  switch (ch) {
    // Horizontal lines, blocks and shades repeat.
    case 0xC4: case 0xCD:
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDF:
      return ch;
    // Right arm single: ┌ └ ├ ┬ ┴ ┼ and the double-vertical ╓ ╙ ╟ ╥ ╨ ╫.
    case 0xDA: case 0xC0: case 0xC3: case 0xC2: case 0xC1: case 0xC5:
    case 0xD6: case 0xD3: case 0xC7: case 0xD2: case 0xD0: case 0xD7:
      return 0xC4;
    // Right arm double: ╔ ╚ ╠ ╦ ╩ ╬ and the single-vertical ╒ ╘ ╞ ╤ ╧ ╪.
    case 0xC9: case 0xC8: case 0xCC: case 0xCB: case 0xCA: case 0xCE:
    case 0xD5: case 0xD4: case 0xC6: case 0xD1: case 0xCF: case 0xD8:
      return 0xCD;
    default:
      return 0x20;  // text, vertical lines, corners open to the right, ▌ ▐
  }
}

namespace {

TermCell coloured(char32_t glyph, uint8_t attr, const RenderStyle& style) {
  int fg = ansi_colour(attr & 0x0F);
  bool bright = (attr & 0x08) != 0;
  TermCell t;
  t.glyph = glyph;
  // With eight colours the bright bit moves into bold: attribute 0x1E gives foreground 11, stored
  // as 3 with bold set.
  t.fg = static_cast<uint8_t>(style.sixteen_colours ? fg : (fg & 7));
  t.bg = static_cast<uint8_t>(ansi_colour((attr >> 4) & 7));
  t.bold = bright && !style.sixteen_colours;
  return t;
}

bool same(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

}  // namespace

TermCell term_cell(Cell c, const RenderStyle& style) {
  return coloured(cp437_glyph(c.ch, style.utf8), c.attr, style);
}

TermCell term_fill(Cell c, const RenderStyle& style) {
  return coloured(cp437_glyph(fill_code(c.ch), style.utf8), c.attr, style);
}

void render_changes(const ScreenSnapshot& now, const ScreenSnapshot* before,
                    const RenderStyle& style, std::vector<TermDraw>& out) {
  // A null `before` must make this true, since the comparison below dereferences it. A new column
  // count moves cells to other terminal columns, so comparing by index would miss redraws.
  bool full = before == nullptr || before->mode != now.mode || before->columns != now.columns;
  bool doubled = now.columns == kMaxColumns / 2;
  int columns = doubled ? kMaxColumns / 2 : kMaxColumns;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = now.cells[r][c];
      if (!full && same(cell, before->cells[r][c])) continue;
      if (doubled) {
        // Cell 39 fills terminal columns 78 and 79.
        out.push_back({r, 2 * c, term_cell(cell, style)});
        out.push_back({r, 2 * c + 1, term_fill(cell, style)});
      } else {
        out.push_back({r, c, term_cell(cell, style)});
      }
    }
  }
}

TermCursor term_cursor(const ScreenSnapshot& s) {
  int scale = s.columns == kMaxColumns / 2 ? 2 : 1;
  TermCursor t;
  t.visible = s.cursor_visible;
  t.row = s.cursor_row - 1;
  // Snapshot positions count from 1: column 40 of 40 becomes 78, the left half of its doubled
  // cell.
  t.col = (s.cursor_col - 1) * scale;
  // A position outside the screen is clamped to the nearest edge, so row 0 gives 0, not -1.
  if (t.row < 0) t.row = 0;
  if (t.row >= kScreenRows) t.row = kScreenRows - 1;
  if (t.col < 0) t.col = 0;
  if (t.col >= kMaxColumns) t.col = kMaxColumns - 1;
  return t;
}

}  // namespace pc::term

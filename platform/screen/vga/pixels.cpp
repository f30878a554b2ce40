// Glyph expansion into pixels.
#include "platform/screen/vga/pixels.h"

#include "platform/screen/vga/palette.h"

namespace pc::vga {

// Paints a snapshot into the caller's pixel buffer: draw_screen finds each cell's top-left pixel
// and whether the cursor is there, and draw_cell expands the glyph. Each cell's pixels are all
// overwritten, background included.
void draw_cell(const Font& font, Cell cell, int width, bool cursor, uint32_t* at, int stride) {
  uint32_t fg = palette_argb(cell.attr & 0x0F);
  uint32_t bg = palette_argb((cell.attr >> 4) & 0x07);
  int scale = width / kGlyphWidth;
  for (int y = 0; y < kGlyphHeight; ++y) {
    uint8_t bits = font.glyphs[cell.ch][y];
    if (cursor && y >= kCursorTop && y <= kCursorBottom) bits = 0xFF;
    uint32_t* line = at + y * stride;
    // At width 16 scale is 2, so x 0 and 1 both read bit 7.
    for (int x = 0; x < width; ++x) line[x] = (bits >> (7 - x / scale)) & 1 ? fg : bg;
  }
}

void draw_screen(const Font& font, const ScreenSnapshot& s, bool cursor_on, uint32_t* pixels, int stride) {
  int width = cell_width(s.columns);
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < s.columns; ++c) {
      // The snapshot's cursor counts from 1, the loops from 0.
      bool cursor = cursor_on && s.cursor_visible && s.cursor_row == r + 1 && s.cursor_col == c + 1;
      draw_cell(font, s.cells[r][c], width, cursor, pixels + r * kGlyphHeight * stride + c * width, stride);
    }
  }
}

}  // namespace pc::vga

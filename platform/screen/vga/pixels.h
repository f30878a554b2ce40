// The text screen as pixels, the way a VGA draws it: 25 rows of 16 scan
// lines and 640 pixels across, so an 80-column cell is 8 pixels wide and a
// 40-column cell 16, each glyph pixel doubled across. Pixels are 32-bit
// 0xAARRGGBB (SDL's ARGB8888), rows `stride` pixels apart.
#pragma once
#include <cstdint>

#include "platform/screen/screen.h"
#include "platform/screen/vga/font.h"

namespace pc::vga {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = kScreenRows * kGlyphHeight;  // 400
// The cursor's scan lines, as the VGA's BIOS sets them for 16-line cells.
constexpr int kCursorTop = 13, kCursorBottom = 14;

// Pixels across one cell: 8 in 80 columns, 16 in 40.
constexpr int cell_width(int columns) { return kScreenWidth / columns; }

// One cell of `width` pixels (8 or 16) at `at`: the glyph in the
// attribute's foreground, the rest in its background (colours 0-15 and
// 0-7), and the underline cursor over it when `cursor` is set.
void draw_cell(const Font& font, Cell cell, int width, bool cursor, uint32_t* at, int stride);
// The whole screen into a kScreenWidth x kScreenHeight area; the cursor is
// drawn where the snapshot shows it when `cursor_on` (its blink phase).
void draw_screen(const Font& font, const ScreenSnapshot& s, bool cursor_on, uint32_t* pixels, int stride);

}  // namespace pc::vga

// The VGA font reader, the text palette and glyph expansion into pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen/vga/font.h"
#include "platform/screen/vga/palette.h"
#include "platform/screen/vga/pixels.h"

namespace {

using namespace pc::vga;

TEST(VgaPalette, TheSixteenColours) {
  const uint32_t expected[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(palette_argb(c), 0xFF000000u | expected[c]) << c;
    Rgb rgb = palette_rgb(c);
    EXPECT_EQ((uint32_t{rgb.r} << 16 | uint32_t{rgb.g} << 8 | rgb.b), expected[c]) << c;
  }
  EXPECT_EQ(palette_argb(0x1E), palette_argb(14));  // only the low four bits
}

// A PSF1 file: `glyphs` glyphs, glyph g's every scan line the byte g & 0xFF,
// then an optional Unicode table.
std::vector<uint8_t> psf1(int glyphs, const std::vector<uint16_t>& table = {}, int height = 16) {
  uint8_t mode = (glyphs == 512 ? 1 : 0) | (table.empty() ? 0 : 2);
  std::vector<uint8_t> f = {0x36, 0x04, mode, static_cast<uint8_t>(height)};
  for (int g = 0; g < glyphs; ++g) f.insert(f.end(), height, static_cast<uint8_t>(g));
  for (uint16_t v : table) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  }
  return f;
}

TEST(VgaFont, RejectsWhatIsNotAn8x16Psf1Font) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "not a PSF1 font"},
      {"PSF2 magic", {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0}, "not a PSF1 font"},
      {"8x8 glyphs", psf1(256, {}, 8), "8x8, not 8x16"},
      {"cut short", [] { auto f = psf1(256); f.resize(f.size() - 1); return f; }(), "cut short"},
      {"512 announced, 256 there", [] { auto f = psf1(256); f[2] = 1; return f; }(), "cut short"},
  };
  for (const Case& c : cases) {
    Font font;
    std::string error;
    EXPECT_FALSE(psf1_parse(c.bytes.data(), c.bytes.size(), font, error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
}

TEST(VgaFont, GlyphsComeOutInCp437Order) {
  Font font;
  std::string error;
  // Without a table the file's order is taken; of 512 glyphs the first 256.
  for (int glyphs : {256, 512}) {
    auto f = psf1(glyphs);
    ASSERT_TRUE(psf1_parse(f.data(), f.size(), font, error)) << error;
    for (int code : {0, int{'A'}, 0xFF}) EXPECT_EQ(font.glyphs[code][7], code) << glyphs;
  }
  // With one, by character: the table puts 'A' at glyph 5 and the box
  // corner U+2554 (CP437 C9) at glyph 0x41, before a sequence that also
  // names 'A' and must not count.
  std::vector<uint16_t> table;
  for (int g = 0; g < 256; ++g) {
    if (g == 5) table.push_back('A');
    if (g == 0x41) table.insert(table.end(), {0x2554, 0xFFFE, 'A', 0x0301});
    table.push_back(0xFFFF);
  }
  auto f = psf1(256, table);
  ASSERT_TRUE(psf1_parse(f.data(), f.size(), font, error)) << error;
  EXPECT_EQ(font.glyphs['A'][0], 5);
  EXPECT_EQ(font.glyphs[0xC9][0], 0x41);
  EXPECT_EQ(font.glyphs['B'][0], 'B');  // not in the table: the file's order
}

TEST(VgaFont, AMissingFileIsNamed) {
  Font font;
  std::string error;
  EXPECT_FALSE(font_read("/nonexistent/font.psf.gz", font, error));
  EXPECT_NE(error.find("/nonexistent/font.psf.gz"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// The installed console-data font (which the CI installs).
TEST(VgaFont, TheVgaFontsGlyphs) {
  std::string error;
  const Font* font = vga_font(&error);
  ASSERT_NE(font, nullptr) << error;
  const uint8_t letter_a[16] = {0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(font->glyphs['A'], letter_a, 16), 0);
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(font->glyphs[0x00][y], 0) << y;
    EXPECT_EQ(font->glyphs[' '][y], 0) << y;
    EXPECT_EQ(font->glyphs[0xDB][y], 0xFF) << y;       // full block
    EXPECT_EQ(font->glyphs[0xBA][y] & 0x81, 0) << y;   // double vertical, clear of the edges
    EXPECT_NE(font->glyphs[0xB3][y], 0) << y;          // single vertical, top to bottom
  }
  // The double corner's arms reach the right edge and the bottom.
  EXPECT_TRUE(glyph_pixel(*font, 0xC9, 7, 5) || glyph_pixel(*font, 0xC9, 7, 7));
  EXPECT_NE(font->glyphs[0xC9][15], 0);
  EXPECT_EQ(font->glyphs[0xC9][0], 0);
}

TEST(VgaPixels, CellsExpandAtEightAndSixteenPixels) {
  Font font{};
  font.glyphs['x'][0] = 0x81;  // first and last pixel of the first line
  struct Case {
    int width;
    bool cursor;
    int x, y;
    bool lit;  // in the foreground colour
  } cases[] = {
      {8, false, 0, 0, true},   {8, false, 1, 0, false},  {8, false, 7, 0, true},
      {16, false, 0, 0, true},  {16, false, 1, 0, true},  {16, false, 2, 0, false},
      {16, false, 14, 0, true}, {16, false, 15, 0, true}, {8, false, 0, 1, false},
      {8, false, 3, kCursorTop, false}, {8, true, 3, kCursorTop, true},
      {16, true, 15, kCursorBottom, true}, {16, true, 5, kCursorBottom + 1, false},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> px(16 * 16, 0);
    draw_cell(font, {'x', 0x4E}, c.width, c.cursor, px.data(), 16);  // yellow on red
    EXPECT_EQ(px[c.y * 16 + c.x], c.lit ? palette_argb(14) : palette_argb(4))
        << c.width << " " << c.x << "," << c.y << (c.cursor ? " cursor" : "");
  }
  // Background colours are taken modulo 8.
  std::vector<uint32_t> px(8 * 16, 0);
  draw_cell(font, {' ', 0xF0}, 8, false, px.data(), 8);
  EXPECT_EQ(px[0], palette_argb(7));
}

TEST(VgaPixels, TheScreenPlacesCellsAndTheCursor) {
  std::string error;
  const Font* font = vga_font(&error);
  ASSERT_NE(font, nullptr) << error;
  auto snap = std::make_unique<pc::ScreenSnapshot>();
  std::memset(snap.get(), 0, sizeof *snap);
  for (int columns : {80, 40}) {
    snap->columns = columns;
    snap->cells[2][4] = {0xDB, 0x0A};  // row 3, column 5: a green block
    snap->cursor_visible = true;
    snap->cursor_row = 25;
    snap->cursor_col = columns;
    std::vector<uint32_t> px(kScreenWidth * kScreenHeight, 1);
    draw_screen(*font, *snap, true, px.data(), kScreenWidth);
    int w = cell_width(columns);
    auto at = [&](int x, int y) { return px[y * kScreenWidth + x]; };
    EXPECT_EQ(at(4 * w, 2 * 16), palette_argb(10)) << columns;
    EXPECT_EQ(at(5 * w - 1, 3 * 16 - 1), palette_argb(10)) << columns;
    EXPECT_EQ(at(5 * w, 2 * 16), palette_argb(0)) << columns;
    EXPECT_EQ(at(kScreenWidth - 1, 24 * 16 + kCursorTop), palette_argb(0)) << "cursor in attr 0's fg";
    snap->cells[24][columns - 1] = {' ', 0x07};
    draw_screen(*font, *snap, true, px.data(), kScreenWidth);
    EXPECT_EQ(at(kScreenWidth - 1, 24 * 16 + kCursorTop), palette_argb(7)) << columns;
    draw_screen(*font, *snap, false, px.data(), kScreenWidth);
    EXPECT_EQ(at(kScreenWidth - 1, 24 * 16 + kCursorTop), palette_argb(0)) << "blinked off";
  }
}

}  // namespace

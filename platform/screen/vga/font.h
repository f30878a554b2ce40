// The VGA's 8x16 text font: 256 glyphs in code page 437 order, read from a
// PSF1 console font file (gzip-compressed or not). The default is Debian's
// console-data font, the VGA's own glyphs.
//
//   std::string error;
//   const pc::vga::Font* font = pc::vga::vga_font(&error);
//   if (!font) { fputs(error.c_str(), stderr); ... }
//   bool on = pc::vga::glyph_pixel(*font, 'A', 3, 5);   // x 0-7, y 0-15
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::vga {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;
constexpr int kGlyphCount = 256;
constexpr const char* kDefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";

struct Font {
  // One byte a scan line, bit 7 the leftmost pixel.
  uint8_t glyphs[kGlyphCount][kGlyphHeight];
};

// A PSF1 font's bytes (uncompressed). It must have glyphs 8x16; of a
// 512-glyph font the first 256 are taken. When the file has a Unicode table,
// each CP437 code gets the glyph that the table gives its character, so a
// font in another order still comes out in CP437 order. False with a reason
// in `error` when the bytes are not such a font.
bool psf1_parse(const uint8_t* data, size_t size, Font& out, std::string& error);
// Reads and parses a font file. The error names the file.
bool font_read(const char* path, Font& out, std::string& error);
// The font from kDefaultFontPath, read on the first call (safe from any
// thread); nullptr when it cannot be read, with a message saying what to
// install in `error`.
const Font* vga_font(std::string* error = nullptr);

inline bool glyph_pixel(const Font& font, uint8_t ch, int x, int y) {
  return (font.glyphs[ch][y] >> (7 - x)) & 1;
}

}  // namespace pc::vga

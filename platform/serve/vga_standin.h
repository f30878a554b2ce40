// Stand-in for the VGA font and palette until the shared unit is in.
#pragma once
#include <cstdint>

namespace pc::vga {
constexpr int kGlyphHeight = 16;
inline const uint8_t (*glyphs())[kGlyphHeight] {
  static uint8_t g[256][kGlyphHeight] = {};
  return g;
}
inline const uint32_t* palette() {
  static const uint32_t p[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
                                 0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff};
  return p;
}
}  // namespace pc::vga

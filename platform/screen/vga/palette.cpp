// The VGA text palette.
#include "platform/screen/vga/palette.h"

namespace pc::vga {

Rgb palette_rgb(int colour) {
  colour &= 15;
  // Bits 0-2 are blue, green and red at two thirds; bit 3 adds a third to
  // all three. Brown is the one exception the VGA's palette makes.
  uint8_t bright = (colour & 8) ? 0x55 : 0;
  auto level = [&](int bit) -> uint8_t { return static_cast<uint8_t>(((colour & bit) ? 0xAA : 0) + bright); };
  Rgb c{level(4), level(2), level(1)};
  if (colour == 6) c.g = 0x55;
  return c;
}

uint32_t palette_argb(int colour) {
  Rgb c = palette_rgb(colour);
  return 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

}  // namespace pc::vga

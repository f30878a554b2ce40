// The 16 colours of the PC's text modes as the VGA's default palette sets
// them: six-bit DAC levels 0, 21, 42 and 63, which are 00, 55, AA and FF in
// eight bits. Colour 6 is brown (its green halved), not dark yellow.
#pragma once
#include <cstdint>

namespace pc::vga {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// Colour 0-15 (only the low four bits are used).
Rgb palette_rgb(int colour);
// The same as one 32-bit pixel 0xAARRGGBB, alpha FF.
uint32_t palette_argb(int colour);

}  // namespace pc::vga

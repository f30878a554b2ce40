// The live view's one page: HTML, CSS and a small script, with the VGA font's
// glyphs, the sixteen PC colours and the screen as it is now written into
// it, so that it draws at once and needs nothing from anywhere else.
#pragma once
#include <string>

#include "platform/screen/screen.h"
#include "platform/screen/vga/font.h"

namespace pc::serve {

// `big`: the readout's values drawn large for the viewport (a phone's or a
// tablet's), other screens as they are; else the exact screen.
std::string page_html(const vga::Font& font, const ScreenSnapshot& now, bool big = false);

}  // namespace pc::serve

// The live view's one page: HTML, CSS and a small script, with the VGA font's
// glyphs, the sixteen PC colours and the screen as it is now written into
// it, so that it draws at once and needs nothing from anywhere else.
#pragma once
#include <string>

#include "platform/screen/screen.h"
#include "platform/screen/vga/font.h"

namespace pc::serve {

std::string page_html(const vga::Font& font, const ScreenSnapshot& now);

}  // namespace pc::serve

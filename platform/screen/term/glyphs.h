// CP437 glyphs for the terminal, on top of the platform's CP437 table.
#pragma once
#include <cstdint>
#include <string>

namespace pc::term {

char32_t glyph_unicode(uint8_t ch);
char glyph_ascii(uint8_t ch);
// CP437 text for the terminal's ordinary screen: UTF-8, or ASCII stand-ins.
// Code 7 is left out (the bell is rung separately).
void append_terminal_text(std::string& out, const char* cp437, unsigned length, bool utf8);

}  // namespace pc::term

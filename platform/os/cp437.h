// Code page 437, the PC's character set: each code's glyph as Unicode (and
// its UTF-8 bytes), and a printable ASCII stand-in for terminals whose
// character set is not UTF-8. Shared by the terminal renderer and the
// console output of the port speed test.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// The glyph of a code: 0x00 is a blank, 0x01-0x1F and 0x7F are symbols
// (0x10 is the pointer U+25BA), 0xB0-0xDF the shades, boxes and blocks.
char32_t cp437_to_unicode(uint8_t ch);
// A printable ASCII character for the glyph (+ - | for boxes, # for blocks).
char cp437_to_ascii(uint8_t ch);
// The UTF-8 bytes of the glyph in out; answers their number (1 to 3).
int cp437_to_utf8(uint8_t ch, char out[4]);
std::string cp437_string_to_utf8(std::string_view cp437);
std::string cp437_string_to_ascii(std::string_view cp437);

// UTF-8 encoding of one code point (at most U+10FFFF); answers the number
// of bytes written to out (1 to 4).
constexpr int utf8_encode(char32_t cp, char out[4]) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// True when the environment's locale (LANG, LC_ALL, LC_CTYPE) has the UTF-8
// character set. The process's own locale is left as it was.
bool locale_is_utf8();

}  // namespace pc

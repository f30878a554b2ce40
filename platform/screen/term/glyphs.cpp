// CP437 glyphs for the terminal, and typed Unicode characters back to CP437.
#include "platform/screen/term/glyphs.h"

#include "platform/os/cp437.h"
#include "platform/screen/term/keys.h"

namespace pc::term {

char32_t glyph_unicode(uint8_t ch) { return cp437_to_unicode(ch); }

char glyph_ascii(uint8_t ch) { return cp437_to_ascii(ch); }

void append_terminal_text(std::string& out, const char* cp437, unsigned length, bool utf8) {
  for (unsigned i = 0; i < length; ++i) {
    uint8_t ch = static_cast<uint8_t>(cp437[i]);
    if (ch == 7) continue;
    // Line breaks and returns move the terminal's cursor as they do the PC's.
    if (ch == '\n' || ch == '\r' || ch == '\b' || ch == '\t') {
      out.push_back(static_cast<char>(ch));
    } else if (utf8) {
      char bytes[4];
      out.append(bytes, static_cast<size_t>(cp437_to_utf8(ch, bytes)));
    } else {
      out.push_back(cp437_to_ascii(ch));
    }
  }
}

// Only the upper half: the symbol glyphs of 0x01-0x1F share their codes with
// the control keys.
int key_from_unicode(uint32_t code_point) {
  for (int ch = 0x80; ch <= 0xFF; ++ch) {
    if (cp437_to_unicode(static_cast<uint8_t>(ch)) == code_point) return ch;
  }
  return 0;
}

}  // namespace pc::term

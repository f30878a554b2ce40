/*
 * Converts expected UTF-8 text to CP437 by copying ASCII bytes and replacing each listed glyph
 * with its one-byte code, so one expected text serves both encodings.
 */
#include "text.h"

#include <cstring>
#include <stdexcept>

namespace pexmo_test {

std::string to_cp437(const std::string& utf8) {
  static const struct {
    const char* glyph;
    char code;
  } table[] = {
      {"┌", '\xDA'}, {"┐", '\xBF'}, {"└", '\xC0'}, {"┘", '\xD9'}, {"─", '\xC4'}, {"│", '\xB3'},
      {"├", '\xC3'}, {"┤", '\xB4'}, {"┬", '\xC2'}, {"┴", '\xC1'}, {"┼", '\xC5'}, {"►", '\x10'},
      {"▐", '\xDE'}, {"█", '\xDB'}, {"▌", '\xDD'},
  };
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    bool found = false;
    for (const auto& entry : table) {
      size_t n = std::strlen(entry.glyph);
      if (utf8.compare(i, n, entry.glyph) == 0) {
        out += entry.code;
        i += n;
        found = true;
        break;
      }
    }
    // A glyph missing from the table stops the test with an exception instead of being dropped, so
    // new glyphs in expected text need an entry above.
    if (!found) throw std::runtime_error("no CP437 code in the test table");
  }
  return out;
}

}  // namespace pexmo_test

// The CP437 glyph table, its UTF-8 form and the ASCII stand-ins.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/os/cp437.h"

namespace {

using namespace pc;

// Checks the CP437 conversions from three sides: a table of chosen codes, a sweep over all 256
// codes, and whole strings with the bare encoder. The sweep turns the UTF-8 output back into a
// code point with its own decoder and compares that with cp437_to_unicode, so the two functions
// must agree. The table then pins the actual glyphs, which agreement alone would not prove.
TEST(Cp437, GlyphsOfTheCodesTheScreensUse) {
  struct Case {
    uint8_t code;
    const char* utf8;
    char ascii;
  } cases[] = {
      {0x00, " ", ' '},  {0x01, "☺", '@'},  {0x10, "►", '>'},  {0x11, "◄", '<'},  {0x1B, "←", '<'},
      {'A', "A", 'A'},   {'~', "~", '~'},   {0x7F, "⌂", '^'},  {0x80, "Ç", 'C'},  {0x9B, "¢", 'c'},
      {0xB0, "░", '.'},  {0xB1, "▒", ':'},  {0xB2, "▓", '#'},  {0xB3, "│", '|'},  {0xBA, "║", '|'},
      {0xBB, "╗", '+'},  {0xBC, "╝", '+'},  {0xC4, "─", '-'},  {0xC5, "┼", '+'},  {0xC8, "╚", '+'},
      {0xC9, "╔", '+'},  {0xCD, "═", '-'},  {0xDA, "┌", '+'},  {0xD9, "┘", '+'},  {0xDB, "█", '#'},
      {0xDC, "▄", '#'},  {0xDF, "▀", '#'},  {0xE0, "α", 'a'},  {0xE6, "µ", 'u'},  {0xF1, "±", '+'},
      {0xF8, "°", 'o'},  {0xFA, "·", '.'},  {0xFD, "²", '2'},  {0xFE, "■", '#'},  {0xFF, "\u00A0", ' '},
  };
  for (const Case& c : cases) {
    char out[4];
    int n = cp437_to_utf8(c.code, out);
    EXPECT_EQ(std::string(out, n), c.utf8) << int(c.code);
    EXPECT_EQ(cp437_to_ascii(c.code), c.ascii) << int(c.code);
  }
}

// Decodes one UTF-8 sequence (1 to 4 bytes) back to its code point.
char32_t decode(const char* s, int n) {
  if (n == 1) return static_cast<unsigned char>(s[0]);
  // A lead byte of an n-byte sequence has n one bits and a zero, so 0x7F >> n keeps just its
  // payload. For E2 96 BA the mask is 0x0F, and cp goes 0x2, 0x96, 0x25BA.
  char32_t cp = static_cast<unsigned char>(s[0]) & (0x7F >> n);
  for (int i = 1; i < n; ++i) cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return cp;
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndAPrintableStandIn) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t cp = cp437_to_unicode(static_cast<uint8_t>(code));
    // 0x00 is drawn as a blank, like 0x20; every other glyph is its own.
    if (code != 0) {
      EXPECT_TRUE(seen.insert(cp).second) << "code " << code << " repeats U+" << std::hex << uint32_t(cp);
    }
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "code " << code << " maps to a control character";
    char out[4];
    int n = cp437_to_utf8(static_cast<uint8_t>(code), out);
    EXPECT_TRUE(decode(out, n) == cp) << code;
    char ascii = cp437_to_ascii(static_cast<uint8_t>(code));
    EXPECT_TRUE(ascii >= 0x20 && ascii <= 0x7E) << code;
  }
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, StringsAndEncoder) {
  EXPECT_EQ(cp437_string_to_utf8("\xC9\xCD\xBB DellDx50\x10"), "╔═╗ DellDx50►");
  EXPECT_EQ(cp437_string_to_ascii("\xC9\xCD\xBB DellDx50\x10"), "+-+ DellDx50>");
  // The length is passed because a plain literal would end at the zero byte; that byte comes out
  // as a blank.
  EXPECT_EQ(cp437_string_to_utf8(std::string("a\0b", 3)), "a b");
  // The rows sit where the encoded length changes: 0x7F is the last one-byte value, 0x7FF the last
  // of two bytes and 0xFFFF the last of three.
  struct Case {
    char32_t cp;
    const char* utf8;
  } cases[] = {{0x41, "A"}, {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"}, {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    char out[4];
    int n = utf8_encode(c.cp, out);
    EXPECT_EQ(std::string(out, n), c.utf8) << std::hex << uint32_t(c.cp);
  }
}

}  // namespace

// PSF1 console fonts: a four-byte header (magic 36 04, mode, bytes per
// glyph), the glyphs one byte a scan line, then, when mode bit 1 is set, a
// Unicode table: for each glyph its characters as 16-bit little-endian
// values, FFFE before multi-character sequences, FFFF ending the glyph.
#include "platform/screen/vga/font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/os/cp437.h"

namespace pc::vga {
namespace {

constexpr uint8_t kMagic0 = 0x36, kMagic1 = 0x04;
constexpr uint8_t kMode512 = 0x01, kModeHasTable = 0x02, kModeHasSequences = 0x04;
constexpr uint16_t kSequenceStart = 0xFFFE, kGlyphEnd = 0xFFFF;
constexpr size_t kHeaderSize = 4;
constexpr size_t kFileLimit = 1 << 20;  // far beyond any console font

// Character -> the first glyph whose table entry names it. Multi-character
// sequences are skipped: a CP437 code is one character.
std::unordered_map<char32_t, int> glyph_of_char(const uint8_t* table, size_t size, int glyphs) {
  std::unordered_map<char32_t, int> map;
  int glyph = 0;
  bool in_sequence = false;
  for (size_t i = 0; i + 1 < size && glyph < glyphs; i += 2) {
    uint16_t v = static_cast<uint16_t>(table[i] | table[i + 1] << 8);
    if (v == kGlyphEnd) {
      ++glyph;
      in_sequence = false;
    } else if (v == kSequenceStart) {
      in_sequence = true;
    } else if (!in_sequence) {
      map.emplace(v, glyph);
    }
  }
  return map;
}

}  // namespace

bool psf1_parse(const uint8_t* data, size_t size, Font& out, std::string& error) {
  if (size < kHeaderSize || data[0] != kMagic0 || data[1] != kMagic1) {
    error = "not a PSF1 font (no 36 04 at its start)";
    return false;
  }
  uint8_t mode = data[2];
  if (data[3] != kGlyphHeight) {
    error = "glyphs are 8x" + std::to_string(data[3]) + ", not 8x16";
    return false;
  }
  int glyphs = (mode & kMode512) ? 512 : 256;
  size_t glyph_bytes = static_cast<size_t>(glyphs) * kGlyphHeight;
  if (size < kHeaderSize + glyph_bytes) {
    error = "cut short: " + std::to_string(size) + " bytes for " + std::to_string(glyphs) + " glyphs";
    return false;
  }
  const uint8_t* bitmaps = data + kHeaderSize;
  std::unordered_map<char32_t, int> by_char;
  if (mode & (kModeHasTable | kModeHasSequences))
    by_char = glyph_of_char(bitmaps + glyph_bytes, size - kHeaderSize - glyph_bytes, glyphs);
  for (int code = 0; code < kGlyphCount; ++code) {
    auto found = by_char.find(cp437_to_unicode(static_cast<uint8_t>(code)));
    int glyph = found != by_char.end() ? found->second : code;
    std::memcpy(out.glyphs[code], bitmaps + glyph * kGlyphHeight, kGlyphHeight);
  }
  return true;
}

bool font_read(const char* path, Font& out, std::string& error) {
  // gzread passes an uncompressed file through unchanged.
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) {
    error = std::string(path) + ": " + std::strerror(errno ? errno : ENOMEM);
    return false;
  }
  std::vector<uint8_t> bytes(kFileLimit);
  int n = gzread(file, bytes.data(), static_cast<unsigned>(bytes.size()));
  int gz_errno = 0;
  const char* gz_error = gzerror(file, &gz_errno);
  gzclose(file);
  if (n < 0) {
    error = std::string(path) + ": " + (gz_errno == Z_ERRNO ? std::strerror(errno) : gz_error);
    return false;
  }
  std::string why;
  if (!psf1_parse(bytes.data(), static_cast<size_t>(n), out, why)) {
    error = std::string(path) + ": " + why;
    return false;
  }
  return true;
}

const Font* vga_font(std::string* error) {
  static Font font;
  static bool loaded = false;
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    loaded = font_read(kDefaultFontPath, font, failure);
    if (!loaded) failure = "The VGA font cannot be read (" + failure + "); it comes with Debian's console-data package.";
  });
  if (!loaded && error) *error = failure;
  return loaded ? &font : nullptr;
}

}  // namespace pc::vga

// Expected output, written in UTF-8 as it reads on the screen.
#pragma once
#include <string>

namespace pexmo_test {

// A boxed text line: the bars around `ascii_text` filled out to 77.
inline std::string text_line(const std::string& ascii_text) {
  return "│" + ascii_text + std::string(77 - ascii_text.size(), ' ') + "│\n";
}

// A border: `left`, 77 horizontal lines, `right`, a line feed.
inline std::string border(const char* left, const char* right) {
  std::string s = left;
  for (int i = 0; i < 77; i++) s += "─";
  return s + right + "\n";
}

// UTF-8 to CP437 for the glyphs this program prints (ASCII passes).
std::string to_cp437(const std::string& utf8);

}  // namespace pexmo_test

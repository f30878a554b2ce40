#include "platform/screen/serve/qr.h"

#include <qrencode.h>

namespace pc::serve {
namespace {

constexpr int kQuiet = 2;  // modules of light border; the screen's own black beyond
constexpr char kFull = '\xDB', kUpper = '\xDF', kLower = '\xDC';

}  // namespace

std::vector<std::string> qr_lines(const std::string& text) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  if (!code) return {};
  const int n = code->width, side = n + 2 * kQuiet;
  // Light where there is no dark module, the quiet zone included.
  auto light = [&](int x, int y) {
    x -= kQuiet;
    y -= kQuiet;
    if (x < 0 || y < 0 || x >= n || y >= n) return true;
    return (code->data[y * n + x] & 1) == 0;
  };
  std::vector<std::string> out;
  for (int y = 0; y < side; y += 2) {
    std::string line;
    for (int x = 0; x < side; ++x) {
      const bool top = light(x, y), bottom = y + 1 < side && light(x, y + 1);
      line += top && bottom ? kFull : top ? kUpper : bottom ? kLower : ' ';
    }
    out.push_back(line);
  }
  QRcode_free(code);
  return out;
}

}  // namespace pc::serve

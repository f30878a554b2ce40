// A QR code of a text (libqrencode) as lines of CP437 half blocks, two
// modules a line, light modules drawn and dark ones left blank, so that it
// reads on a terminal's dark background; with the quiet zone around it.
#pragma once
#include <string>
#include <vector>

namespace pc::serve {

// Empty when the text cannot be encoded.
std::vector<std::string> qr_lines(const std::string& text);

}  // namespace pc::serve

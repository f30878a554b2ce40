// Boxed texts of the port speed test: banner, usage, long help and the
// warning before an unusual address. All in CP437, 79 characters a line.
#pragma once
#include <cstdint>

// CP437 single-line box characters.
namespace box {
constexpr char top_left = '\xDA';
constexpr char top_right = '\xBF';
constexpr char bottom_left = '\xC0';
constexpr char bottom_right = '\xD9';
constexpr char horizontal = '\xC4';
constexpr char vertical = '\xB3';
constexpr char left_tee = '\xC3';
constexpr char right_tee = '\xB4';
constexpr char top_tee = '\xC2';
constexpr char bottom_tee = '\xC1';
constexpr char cross = '\xC5';
constexpr int inner_width = 77;
}  // namespace box

// A border line: `left`, 77 line characters, `right`, then a line feed
// unless `line_feed` is false.
void box_border(char left, char right, bool line_feed = true);
// A text line: the vertical bar, `text` filled out to 77, the vertical bar.
void box_text(const char* text, bool line_feed = true);

void show_banner();
void show_usage();
void show_long_help();
bool confirm_unusual_address(uint16_t port);

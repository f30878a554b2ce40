// Feed per revolution on a lathe: with a rotary axis turning with the
// spindle, each linear axis's feed divided by the spindle's speed, in
// in/rev or mm/rev. The speed lines show it (speed_lines.h).
#pragma once
#include <cstddef>

// The axis (1 X, 2 Y, 3 Z) on the spindle: the first rotary axis whose
// counts per turn are known; 0 for none.
int spindle_axis();

// The longest text feed_per_rev_text gives.
inline constexpr size_t kFeedPerRevWidth = 14;

// `per_minute` of travel over `rpm` turns a minute, to 4 significant
// digits and at most 6 decimals, with its unit ("0.1000 mm/rev"); a text
// longer than kFeedPerRevWidth drops the 0 before its point
// (".003937 in/rev"). Answers false, and an empty text, while the spindle
// stands.
bool feed_per_rev_text(long double per_minute, long double rpm, bool mm, char (&text)[kFeedPerRevWidth + 1]);

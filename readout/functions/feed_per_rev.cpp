/*
 * Finds the rotary axis that serves as spindle and formats a feed per minute divided by its speed
 * as a short text with a unit.
 */
#include "readout/functions/feed_per_rev.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "readout/state/axes.h"

int spindle_axis() {
  for (int number = 1; number <= 3; ++number) {
    const Axis axis = axis_by_number(number);
    if (axis.rotary == 1 && axis.counts_360 >= 1) return number;
  }
  return 0;
}

bool feed_per_rev_text(long double per_minute, long double rpm, bool mm, char (&text)[kFeedPerRevWidth + 1]) {
  text[0] = 0;
  // Written as a negation so that a NaN speed is refused along with zero and negative ones.
  if (!(rpm > 0)) return false;
  const double feed = static_cast<double>(per_minute / rpm);
  // The exponent of the value as rounded to 4 digits: 0.09999 has 5
  // decimals, 0.099999 rounds to 0.1000 and has 4.
  char scientific[32];
  std::snprintf(scientific, sizeof scientific, "%.3e", feed);
  const char* e = std::strchr(scientific, 'e');
  const int exponent = e != nullptr ? std::atoi(e + 1) : 0;
  // Four significant digits: 12.5 prints as 1.250e+01, exponent 1, so 2 decimals and "12.50".
  int decimals = 3 - exponent;
  if (decimals < 0) decimals = 0;
  // The cap costs digits on tiny feeds: 0.0001234 would need 7 decimals and shows as 0.000123.
  if (decimals > 6) decimals = 6;
  char full[64];
  std::snprintf(full, sizeof full, "%.*f %s", decimals, feed, mm ? "mm/rev" : "in/rev");
  const char* shown = full;
  if (std::strlen(full) > kFeedPerRevWidth && std::strncmp(full, "0.", 2) == 0) ++shown;
  // Anything longer still (a spindle barely turning) is cut.
  const size_t length = std::min(std::strlen(shown), kFeedPerRevWidth);
  std::memcpy(text, shown, length);
  text[length] = 0;
  return true;
}

/*
 * Formats counts and times as short display text.
 */
#include "readout/state/number_text.h"

#include <cstdio>

std::string grouped(int64_t n) {
  const bool negative = n < 0;
  // Negating after the cast to unsigned also works for INT64_MIN, whose magnitude no int64_t can
  // hold.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digits = std::to_string(u);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 12345, three digits remain at i = 2, which gives "12 345".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::string duration_text(uint64_t ns) {
  if (ns == 0) return "-";
  char text[32];
  // The range is picked before rounding, so 9999 ns prints as "10.0 us".
  if (ns < 10'000) std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(ns) / 1e3);
  else if (ns < 1'000'000) std::snprintf(text, sizeof text, "%llu us", static_cast<unsigned long long>((ns + 500) / 1000));
  else if (ns < 1'000'000'000) std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(ns) / 1e6);
  else std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(ns) / 1e9);
  return text;
}

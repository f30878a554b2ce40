#include "readout/display/angle_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char kDegreeSign = 0xF8;
// Whole degrees beyond this no longer fit the readout's value buffer.
constexpr long double kLargestAngle = 2147483647.0L;

long long cut(long double value) { return static_cast<long long>(std::trunc(value)); }

// |value| of a part already known to lie within 2^31.
unsigned magnitude(long long value) { return static_cast<unsigned>(value < 0 ? -value : value); }

}  // namespace

AngleText angle_text(long double angle) {
  AngleText out{};
  if (!(std::fabs(angle) <= kLargestAngle)) {
    std::snprintf(out.text, sizeof out.text, "%s", kOverflowText);
    return out;
  }
  // Within -32768..32767 whole degrees these are the 16-bit parts exactly;
  // beyond them the wider integers keep the text true instead of wrapping.
  const long long degrees = cut(angle);
  const long double m = (angle - static_cast<long double>(degrees)) * 60;
  const long long minutes = cut(m);
  const long double s = (m - static_cast<long double>(minutes)) * 60;
  const long long seconds = cut(s);
  std::snprintf(out.text, sizeof out.text, "%u%c %u' %u\" ", magnitude(degrees),
                static_cast<char>(kDegreeSign), magnitude(minutes), magnitude(seconds));
  return out;
}

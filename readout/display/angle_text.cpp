#include "readout/display/angle_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned char kDegreeSign = 0xF8;
// Whole degrees beyond this no longer fit the readout's value buffer.
constexpr long double kLargestAngle = 2147483647.0L;

}  // namespace

// The angle is rounded to the nearest second once (halves away from zero)
// and then split, so that a reading just below a whole second (33.3 degrees
// lies just below 33 18' 0" in binary) shows that second, and 359.9999
// carries up to 360 0' 0", as "%.4f" shows it 360.0000.
AngleText angle_text(long double angle) {
  AngleText out{};
  if (!(std::fabs(angle) <= kLargestAngle)) {
    std::snprintf(out.text, sizeof out.text, "%s", kOverflowText);
    return out;
  }
  const long long seconds_in_all = std::llround(std::fabs(angle) * 3600);
  const long long degrees = seconds_in_all / 3600;
  const long long minutes = seconds_in_all / 60 % 60;
  const long long seconds = seconds_in_all % 60;
  std::snprintf(out.text, sizeof out.text, "%lld%c %lld' %lld\" ", degrees, static_cast<char>(kDegreeSign),
                minutes, seconds);
  return out;
}

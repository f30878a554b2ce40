/*
 * Fits a number to a field by printing it with less and less precision until the length snprintf
 * reports is within the width.
 */
#include "readout/display/setup_text.h"

#include <cmath>
#include <cstdio>

#include "platform/screen/screen.h"
#include "readout/display/angle_text.h"

namespace setup {

FieldText fitted_fixed(long double value, int decimals, int width) {
  FieldText field{};
  const double v = static_cast<double>(value);
  if (!std::isfinite(v)) {
    std::snprintf(field.text, sizeof field.text, "%s", kOverflowText);
    return field;
  }
  for (int d = decimals; d >= 0; --d) {
    if (std::snprintf(field.text, sizeof field.text, "%.*f", d, v) <= width) return field;
  }
  // With width 5, 123456.7 gives "123457", then exponent forms down to "1.2e+05", all too long,
  // which leaves "1e+05" to the last line.
  for (int digits = width; digits > 1; --digits) {
    if (std::snprintf(field.text, sizeof field.text, "%.*g", digits, v) <= width) return field;
  }
  std::snprintf(field.text, sizeof field.text, "%.1g", v);
  return field;
}

}  // namespace setup

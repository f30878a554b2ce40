// Drawing pieces shared by the setup screens: a number fitted to its field
// (text at a position and blanks: text_at.h; colours: platform/screen/screen.h).
#pragma once
#include "readout/display/text_at.h"

namespace setup {

struct FieldText {
  char text[48];
};

// `value` as a double in "%.<decimals>f" when that fits `width` cells.
// Otherwise it gives up decimals (rounded again, not cut) before any whole
// digit, and a whole part wider than the field turns to exponent form with
// as many digits as fit, so that the text never runs past the field. A value
// with no double (infinite or not a number) shows the overflow marker.
FieldText fitted_fixed(long double value, int decimals, int width);

}  // namespace setup

// Inch and millimetre: the unit each linear axis shows, and the one key
// that switches every linear axis between its base unit and the other.
#pragma once

// The "i" key. The first linear axis decides: every linear axis then shows
// the unit that axis did not show, through `unit_mode` 0 when that is its
// base, else its conversion (1 from inches, 2 from millimetres).
void switch_inch_mm();

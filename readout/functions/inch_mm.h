// Inch and millimetre: the unit each linear axis shows, and the one key
// that switches every linear axis between its base unit and the other.
#pragma once
#include <cstdint>

// kBaseInch or kBaseMm (functions_state.h): the base unit while `unit_mode`
// is 0 (or a value no screen sets), the other one while it converts.
int16_t shown_unit(int axis);
// "in" or "mm".
const char* unit_name(int16_t unit);
// From one unit to another with the conversion box's factors: 1, 25.4 or
// 0.03937.
long double unit_factor(int16_t from, int16_t to);
// What the readout multiplies a linear axis's value by for its conversion.
long double conversion_factor(int axis);

// The "i" key. The first linear axis decides: every linear axis then shows
// the unit that axis did not show, through `unit_mode` 0 when that is its
// base, else its conversion (1 from inches, 2 from millimetres).
void switch_inch_mm();

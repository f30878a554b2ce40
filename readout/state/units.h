// What a linear axis's reading is multiplied by, read off the records: the
// unit it shows (its base, or the other one while its conversion is on) and
// twice its value in diameter mode. The functions that switch these (inch /
// mm, radius / diameter) set the records; the readout's model, frame and
// functions read them here.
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
// A physical length (a lash distance, a tool offset) from one base unit to
// another: 1, 25.4 or 1 / 25.4 exactly. The conversion box's 0.03937 is 2 ppm
// short of 1 / 25.4, which a kept length must not pick up.
long double length_factor(int16_t from, int16_t to);
// What the readout multiplies a linear axis's value by for its conversion.
long double conversion_factor(int axis);
// 2 for a linear axis in diameter mode, else 1.
long double diameter_factor(int axis);

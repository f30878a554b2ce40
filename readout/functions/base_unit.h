// The base unit of a linear axis: what its count unit measures, inches or
// millimetres. It names the unit the axis shows without its conversion and
// the unit the functions take lengths in; the count unit itself, and so
// the position, stays as it is.
#pragma once
#include <cstdint>

// Sets the base unit of axis 1-3 (kBaseInch or kBaseMm). A conversion that
// contradicts it (inch to mm on a millimetre axis, mm to inch on an inch
// axis) is switched off.
void set_base_unit(int axis, int16_t base);

// The "u" key: which axis (a rotary one is refused), then "Base unit of X:
// in or mm": i inches, m millimetres; Esc, or any other key, keeps it.
void base_unit_question();

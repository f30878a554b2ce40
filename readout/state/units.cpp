/*
 * Derives the unit an axis shows and its multiplying factors from the current records at each
 * call, so nothing here needs refreshing when a setting changes.
 */
#include "readout/state/units.h"

#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

int16_t shown_unit(int axis) {
  const int16_t base = axis_base(axis);
  const int16_t unit_mode = axis_by_number(axis).counter.unit_mode;
  // In mode 1 axis_base() answers inches, so the axis shows millimetres; mode 2 is the reverse.
  if (unit_mode == 1 || unit_mode == 2) return base == kBaseInch ? kBaseMm : kBaseInch;
  return base;
}

const char* unit_name(int16_t unit) { return unit == kBaseMm ? "mm" : "in"; }

long double unit_factor(int16_t from, int16_t to) {
  if (from == to) return 1.0L;
  return from == kBaseInch ? kInchToMm : kMmToInch;
}

long double length_factor(int16_t from, int16_t to) {
  // The inch is 25.4 mm by definition; the nearest long double to it.
  constexpr long double kMmPerInch = 25.4L;
  if (from == to) return 1.0L;
  // 254 mm comes back as 10 in up to rounding, where kMmToInch would give 9.99998.
  return from == kBaseInch ? kMmPerInch : 1.0L / kMmPerInch;
}

long double conversion_factor(int axis) {
  switch (axis_by_number(axis).counter.unit_mode) {
    case 1: return kInchToMm;
    case 2: return kMmToInch;
    default: return 1.0L;
  }
}

long double diameter_factor(int axis) {
  return diameter_of(axis) == 1 && axis_by_number(axis).rotary != 1 ? 2.0L : 1.0L;
}

/*
 * Works out which unit each axis shows from its base unit and its unit_mode, and switches the
 * linear axes together. The stored base stays the reference: only the conversion on top of it
 * changes.
 */
#include "readout/functions/inch_mm.h"

#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

int16_t shown_unit(int axis) {
  const int16_t base = axis_base(axis);
  const int16_t unit_mode = axis_by_number(axis).counter.unit_mode;
  if (unit_mode == 1 || unit_mode == 2) return base == kBaseInch ? kBaseMm : kBaseInch;
  return base;
}

const char* unit_name(int16_t unit) { return unit == kBaseMm ? "mm" : "in"; }

long double unit_factor(int16_t from, int16_t to) {
  if (from == to) return 1.0L;
  // The two factors are not exact inverses (25.4 x 0.03937 = 0.999998), so converting a value
  // there and back does not restore it exactly.
  return from == kBaseInch ? kInchToMm : kMmToInch;
}

long double conversion_factor(int axis) {
  switch (axis_by_number(axis).counter.unit_mode) {
    case 1: return kInchToMm;
    case 2: return kMmToInch;
    default: return 1.0L;
  }
}

void switch_inch_mm() {
  int first = 0;
  // Counting down leaves the lowest-numbered linear axis in first; 0 means that all three are
  // rotary and nothing is switched.
  for (int axis = 3; axis >= 1; --axis)
    if (axis_by_number(axis).rotary != 1) first = axis;
  if (first == 0) return;
  const int16_t wanted = shown_unit(first) == kBaseInch ? kBaseMm : kBaseInch;
  for (int axis = 1; axis <= 3; ++axis) {
    Axis a = axis_by_number(axis);
    if (a.rotary == 1) continue;
    const int16_t base = axis_base(axis);
    base_unit_of(axis) = base;
    // With millimetres wanted, an axis based on inches gets 1 and one based on millimetres gets 0,
    // so mixed bases end up showing the same unit.
    a.counter.unit_mode = base == wanted ? 0 : base == kBaseInch ? 1 : 2;
  }
}

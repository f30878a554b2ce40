/*
 * Switches the linear axes together to one unit, so axes that showed different units agree after a
 * single key.
 */
#include "readout/functions/inch_mm.h"

#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "readout/state/units.h"

void switch_inch_mm() {
  int first = 0;
  // Runs downwards so that the lowest-numbered linear axis is the one left in `first`.
  for (int axis = 3; axis >= 1; --axis)
    if (axis_by_number(axis).rotary != 1) first = axis;
  if (first == 0) return;
  const int16_t wanted = shown_unit(first) == kBaseInch ? kBaseMm : kBaseInch;
  for (int axis = 1; axis <= 3; ++axis) {
    Axis a = axis_by_number(axis);
    if (a.rotary == 1) continue;
    const int16_t base = axis_base(axis);
    base_unit_of(axis) = base;
    a.counter.unit_mode = base == wanted ? 0 : base == kBaseInch ? 1 : 2;
  }
}

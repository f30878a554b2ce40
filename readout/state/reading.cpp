/*
 * Works back from a wanted reading to the axis value that produces it, using the active tool and
 * the axis's factors.
 */
#include "readout/state/reading.h"

#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/units.h"

long double tool_offset(int axis) {
  if (active_tool < 1 || active_tool > kToolCount) return 0;
  if (axis_by_number(axis).rotary == 1) return 0;
  if (axis == 1) return tools[active_tool].x_offset;
  if (axis == 3) return tools[active_tool].z_offset;
  return 0;
}

bool reading_extended(int axis) { return tool_offset(axis) != 0 || diameter_factor(axis) == 2.0L; }

long double value_for_reading(int axis, long double reading) {
  // Reading 50.8 with factors 25.4 and 2 and offset 0.5 gives 1.5.
  return reading / (conversion_factor(axis) * diameter_factor(axis)) + tool_offset(axis);
}

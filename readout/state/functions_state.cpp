/*
 * Holds the readout's added function settings and their start values, and reaches the per-axis
 * ones by number so that callers can loop over axes. axis_base() works out an axis's base, and
 * sync_base_units() writes that answer back into the stored items.
 */
#include "readout/state/functions_state.h"

#include "readout/state/hole_patterns.h"
#include "readout/state/lines_state.h"
#include "readout/state/state.h"

int16_t base_unit_X, base_unit_Y, base_unit_Z;
int16_t diameter_X, diameter_Y, diameter_Z;
int16_t speed_lines;
int16_t filter_us;
Tool tools[kToolCount + 1];
int16_t active_tool;
HolePattern hole_pattern;

void functions_defaults() {
  base_unit_X = base_unit_Y = base_unit_Z = kBaseInch;
  diameter_X = diameter_Y = diameter_Z = 0;
  speed_lines = 0;
  filter_us = 0;
  for (Tool& tool : tools) tool = Tool{};
  active_tool = 0;
  lines_defaults();
}

int16_t& base_unit_of(int axis) {
  switch (axis) {
    case 2: return base_unit_Y;
    case 3: return base_unit_Z;
    default: return base_unit_X;
  }
}

int16_t& diameter_of(int axis) {
  switch (axis) {
    case 2: return diameter_Y;
    case 3: return diameter_Z;
    default: return diameter_X;
  }
}

int16_t axis_base(int axis) {
  const int16_t unit_mode = axis == 2 ? counter_Y.unit_mode : axis == 3 ? counter_Z.unit_mode : counter_X.unit_mode;
  // The conversion mode outranks the stored base: mode 1 answers inches even if millimetres are
  // stored.
  if (unit_mode == 1) return kBaseInch;
  if (unit_mode == 2) return kBaseMm;
  return base_unit_of(axis) == kBaseMm ? kBaseMm : kBaseInch;
}

void sync_base_units() {
  for (int axis = 1; axis <= 3; ++axis) base_unit_of(axis) = axis_base(axis);
}

// The tool table: 16 tools, each with an X offset (a radius) and a Z offset
// in the base units of X and Z. With a tool active its offsets are taken
// off X and Z in every coordinate set, and row 2 shows "T<n>" at column 36.
// The table shows an axis's offsets as diameters while it is in diameter
// mode.
#pragma once

#include "readout/state/reading.h"  // tool_offset

// What a linear axis reads now with `offset` taken off, in the shown unit
// (conversion and diameter applied).
long double reading_with_offset(int axis, long double offset);
// The offset with which the axis reads `wanted` now (a diameter when the
// axis is in diameter mode).
long double touch_off_offset(int axis, long double wanted);

// The "t" key: the Tools screen. Up/Down choose, Enter makes the chosen
// tool active, "s" sets it by touching off, Del clears it, Esc returns.
// Every change is written to vantor.cfg at once.
void tools_screen();

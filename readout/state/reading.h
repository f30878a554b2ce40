// How a linear axis's reading is made from its value: the selected set's
// reference and the active tool's offset taken off, then the conversion and
// the diameter applied. A zero or a preset that is to read what it says
// works back from the reading to the value here.
#pragma once

// The active tool's offset for axis 1 (X) or 3 (Z); 0 for Y, for no tool,
// and for a rotary axis.
long double tool_offset(int axis);

// Whether the axis reads something other than its value less the set's
// reference and its conversion: a tool offset or diameter mode is on.
bool reading_extended(int axis);

// The value, before the set's reference, at which the axis reads
// `reading`: reading / (conversion x diameter) + tool offset.
long double value_for_reading(int axis, long double reading);

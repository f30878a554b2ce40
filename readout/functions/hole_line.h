// "Line of Holes": start point, angle, spacing and number of holes typed in
// a form, or the length from the first hole to the last instead of the
// spacing (Tab switches); then the pattern runs.
#pragma once

#include "readout/state/hole_patterns.h"

// Answers whether a pattern was started (Esc starts none).
bool hole_line_screen();
// Why a value typed for field `index` (0 start X ... 4 holes, 5 length) is
// refused; nullptr when it is taken.
const char* hole_line_refusal(int index, long double value);
// Why a line as kept (the fields it was typed by) is not one the form
// takes; nullptr when it is.
const char* hole_line_record_refusal(const HoleLine& line);

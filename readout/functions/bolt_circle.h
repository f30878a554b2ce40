// "Bolt Hole Circle": centre, diameter, number of holes, start angle and
// arc typed in a form; then the pattern runs.
#pragma once

// Answers whether a pattern was started (Esc starts none).
bool bolt_circle_screen();
#include "readout/functions/hole_pattern.h"

// Why a value typed for field `index` (0 centre X ... 5 arc) is refused,
// given the fields typed before it in `entry`; nullptr when it is taken.
const char* bolt_circle_refusal(const BoltCircle& entry, int index, long double value);

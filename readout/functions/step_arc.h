// "Arc in Steps": an arc or a radius cut by stepping the cutter round it.
// Centre, radius, start and end angle, the side the cutter works on, its
// diameter and either the step angle or the largest cusp height (Tab
// switches) typed in a form; then X and Y show the distance to the cutter
// centre's next position, "Step k of n" on row 4 (arc_steps.h).
#pragma once

#include "readout/state/hole_patterns.h"

// Answers whether the arc was started (Esc starts none).
bool step_arc_screen();
// Why a value typed for field `index` (0 centre X, 1 centre Y, 2 radius,
// 3 start angle, 4 end angle, 5 side, 6 cutter diameter, 7 step angle,
// 8 cusp height) is refused, given the fields typed before it in `entry`;
// nullptr when it is taken.
const char* step_arc_refusal(const StepArc& entry, int index, long double value);
// Why an arc as kept (the fields it was typed by) is not one the form
// takes; nullptr when it is.
const char* step_arc_record_refusal(const StepArc& arc);

// An arc or radius cut in steps: the cutter's centre is driven from one
// position to the next on the circle of radius C = R + r (cutting outside
// the arc, a convex shape) or C = R - r (inside, a concave one), so that X
// and Y at zero leave the cutter's edge on the arc. Between two positions
// the two cuts leave a cusp; its height decides how fine the steps are.
// Lengths in the readout's displayed unit, angles in degrees.
#pragma once
#include <cstdint>

#include "readout/state/hole_patterns.h"

// The most steps an arc is cut in (a position is a hole of the pattern).
inline constexpr int32_t kMostArcSteps = 9999;

// C: the circle the cutter's centre runs on.
long double cutter_circle(const StepArc& arc);
// The height of the cusp two positions `step` degrees apart leave, above
// the arc (outside) or inside it; NaN when the two cuts do not meet.
long double cusp_height(const StepArc& arc, long double step);
// The largest step (degrees) whose cusp is at most `cusp` (0 < cusp < r):
// at most the widest step whose cuts still meet, at most a full turn.
long double largest_step(const StepArc& arc, long double cusp);
// n, the number of equal steps from the start angle to the end: by the
// step angle typed, or by the cusp height typed. kMostArcSteps + 1 stands
// for any number beyond kMostArcSteps.
int32_t arc_steps(const StepArc& arc);
// Position k (0 to n) of n: the cutter's centre at start + k (end - start) / n,
// from the typed values alone.
HolePoint arc_target(const StepArc& arc, int k, int n);

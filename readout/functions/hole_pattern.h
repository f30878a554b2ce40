// Hole patterns: a bolt-hole circle, a line or a grid of holes, or an arc
// cut in steps, typed once, then driven to one hole after the other, X and Y showing the distance still to
// go. Values are in the readout's displayed units, angles in degrees.
#pragma once
#include <cstdint>

#include "readout/state/hole_patterns.h"

// Hole k (1 to holes), computed from the typed values alone, never from the
// hole before, so that the last hole is as exact as the first.
HolePoint circle_hole(const BoltCircle& circle, int k);
HolePoint line_hole(const HoleLine& line, int k);

// The point at `degrees` from (x, y), `length` away: exact on the axes
// (multiples of 90 degrees), whatever the angle's size.
HolePoint point_at(long double x, long double y, long double length, long double degrees);

bool pattern_running();
void start_circle(const BoltCircle& circle);
void start_line(const HoleLine& line);
// The values must have passed their form's checks (hole_grid.h, step_arc.h).
void start_grid(const HoleGrid& grid);
void start_arc(const StepArc& arc);
void end_pattern();
// The next (+1) or previous (-1) hole, wrapping at either end.
void step_hole(int step);
// "Hole 3 of 8" ("Step 2 of 6" on an arc), centred on row 4, and in the
// readout's model.
void draw_hole_line();

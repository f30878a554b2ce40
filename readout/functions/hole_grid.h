// "Hole Grid": a corner, rows and columns, the spacing along the grid's X
// and Y and its angle typed in a form; then the pattern runs, row by row,
// each row starting where the one before ended (the order a machinist
// drills in, with no run back across the part).
#pragma once

#include "readout/state/hole_patterns.h"

// The most holes a grid has in all.
inline constexpr int kMostGridHoles = 9999;

// Answers whether a pattern was started (Esc starts none).
bool hole_grid_screen();
// Why a value typed for field `index` (0 corner X, 1 corner Y, 2 rows,
// 3 columns, 4 spacing X, 5 spacing Y, 6 angle) is refused, given the
// fields typed before it in `entry`; nullptr when it is taken.
const char* hole_grid_refusal(const HoleGrid& entry, int index, long double value);
// Why a grid as kept is not one the form takes; nullptr when it is.
const char* hole_grid_record_refusal(const HoleGrid& grid);
// Hole k (1 to rows x columns), from the typed values alone.
HolePoint grid_hole(const HoleGrid& grid, int k);

// While a hole pattern runs, X and Y show how far they still are from the
// current hole: the reading minus the hole's target. An axis at the hole
// (zero at its decimals) turns bright green; the bell rings once when both
// arrive.
#pragma once
#include <cstdint>

// Whether the axis (1 X, 2 Y, 3 Z) shows a distance to go.
bool shows_distance(int axis);
// The reading of a linear axis, in displayed units, as the axis shows it.
long double distance_to_go(int axis, long double reading);
// The value text as formatted: a distance that prints as minus zero loses
// its sign. Answers the colour the value field takes, or -1 for the cells'
// own (no pattern, or not X or Y).
int distance_text(int axis, char* text);

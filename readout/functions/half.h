// Centre finding: an axis's reading halved in the active coordinate set, so
// that touching off both sides of a bore and halving puts zero at its
// centre.
#pragma once

// Asks "Half of which axis? X, Y or Z" on the question row and halves the
// axis named; any other key does nothing.
void half_question();
// Halves the reading of axis 1 X, 2 Y or 3 Z, to a whole number of counts
// (half a count away from zero: 3 counts read 1 after it). Answers false,
// changing nothing, for a rotary axis.
bool half_axis(int axis);

// Radius or diameter: a linear axis in diameter mode shows twice its value
// (a lathe's cross slide then reads the part's diameter), marked "D" at
// column 12 of its row. Zeroing and halving act on the shown value, so
// they need nothing of their own.
#pragma once

// The "d" key: which axis, then that axis switches between the two.
void diameter_question();

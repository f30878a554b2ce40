// The master mode page of one axis: count direction, zero and its undo,
// current value, counting unit, backlash, possible errors and decimals, with
// the conversion box on F2.
#pragma once

// 'x', 'y' or 'z'. Handles keys until Esc and returns without restoring the
// screen: the caller draws its frame again.
void master_mode_screen(char axis);

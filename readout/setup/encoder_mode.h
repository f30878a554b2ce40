// The setup box of one axis in the selected mode A to D: zero in this mode
// (with undo), the value shown in this mode, and the count direction.
#pragma once

// 'x', 'y' or 'z', while `mode` is 1 to 4. Handles keys until Esc and returns
// without restoring the screen: the caller draws its frame again.
void encoder_mode_screen(char axis);

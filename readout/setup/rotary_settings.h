// The rotary settings page of one axis: rotary counting, zero with undo,
// the current angle, its display form, the steps in 360 degrees, the
// revolution count's display and the count direction.
#pragma once

// 'x', 'y' or 'z'. Handles keys until Esc and returns without restoring the
// screen: the caller draws its frame again.
void rotary_settings_screen(char axis);

// Backlash compensation: holds the shown value still while a reversal takes
// up the slack, then follows the raw position offset by the lash distance on
// one side of travel. Runs in the main flow only.
#pragma once

// The rows of the readout that the debug panel (Ctrl+D) writes: one line
// each from the first, each line begun by a line break from the row above.
// Nothing else is drawn there while the panel is on.
inline constexpr int kDebugPanelTop = 15;
inline constexpr int kDebugPanelBottom = 23;

// Answer that tells the readout to keep showing the previous value.
inline constexpr long double kHoldAnswer = 999.0L;

// Arguments: the lash distance, the raw position. Answer: the value to show,
// or kHoldAnswer. The X routine also draws the debug panel when it is on.
long double compensate_backlash_X(long double distance, long double position);
long double compensate_backlash_Y(long double distance, long double position);
long double compensate_backlash_Z(long double distance, long double position);

// Backlash compensation: holds the shown value still while a reversal takes
// up the slack, then follows the raw position offset by the lash distance on
// one side of travel. Runs in the main flow only.
#pragma once

// Answer that tells the readout to keep showing the previous value.
inline constexpr long double kHoldAnswer = 999.0L;

// Arguments: the lash distance, the raw position. Answer: the value to show,
// or kHoldAnswer. The X routine also draws the debug panel when it is on.
long double compensate_backlash_X(long double distance, long double position);
long double compensate_backlash_Y(long double distance, long double position);
long double compensate_backlash_Z(long double distance, long double position);

// Rotary axes: wraps the position into one turn and counts revolutions.
#pragma once
#include <cstdint>

#include "readout/acquire/sampler.h"

// A real cut toward zero and kept to its low 16 bits as a signed value
// (40000 is -25536), as the rotary history records a position; 0 for a
// value that is not finite.
int16_t truncated_low16(long double value);

// Axis 1 X, 2 Y, 3 Z, with the calling sampler's history; any other axis
// number does nothing.
void rotary_step(int16_t axis, SamplerState& state);

// Both samplers' rotary history of an axis, set as if the axis had stood
// still at `position`: a position set by hand is no movement, and a history
// of 2 then 1 left in place would count a revolution down as soon as the
// position is set to 0. The caller holds the interrupt handler off.
void rotary_history_at(int16_t axis, long double position);

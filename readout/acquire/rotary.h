// Rotary axes: wraps the position into one turn and counts revolutions.
#pragma once
#include <cstdint>

#include "readout/acquire/sampler.h"

// Axis 1 X, 2 Y, 3 Z, with the calling sampler's history; any other axis
// number does nothing.
void rotary_step(int16_t axis, SamplerState& state);

// Both samplers' rotary history of an axis, set as if the axis had stood
// still at `position`: a position set by hand is no movement, and a history
// of 2 then 1 left in place would count a revolution down as soon as the
// position is set to 0. The caller holds the interrupt handler off.
void rotary_history_at(int16_t axis, long double position);

// Rotary axes: wraps the position into one turn and counts revolutions.
#pragma once
#include <cstdint>

#include "readout/acquire/sampler.h"

// Axis 1 X, 2 Y, 3 Z, with the calling sampler's history; any other axis
// number does nothing.
void rotary_step(int16_t axis, SamplerState& state);

/*
 * Picks the counter of the numbered axis and lets decode_step judge the phase against that
 * counter's history, returning the resulting position.
 */
#include "readout/acquire/decoder.h"

long double decode_quadrature(int16_t new_phase, long double unit, long double position,
                              int16_t axis) {
  switch (axis) {
    case 1: return decode_step(counter_X, new_phase, unit, position);
    case 2: return decode_step(counter_Y, new_phase, unit, position);
    case 3: return decode_step(counter_Z, new_phase, unit, position);
    default: return position;
  }
}

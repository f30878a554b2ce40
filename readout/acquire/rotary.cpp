#include "readout/acquire/rotary.h"

#include <cmath>
#include <initializer_list>

#include "readout/state/state.h"

int16_t truncated_low16(long double value) {
  if (!std::isfinite(value)) return 0;
  // fmodl is exact, so a huge value reduces without an out-of-range
  // conversion.
  const long double reduced = std::fmod(std::trunc(value), 65536.0L);
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(reduced)));
}

namespace {

void step_axis(long double& position, int32_t counts_360, int16_t& revolutions,
               int16_t& lastpos, int16_t& lastlastpos) {
  // A turn of fewer than one step has nothing to wrap to: every position
  // would count a revolution on every pass. Such an axis is left as it is.
  if (counts_360 >= 1) {
    const long double n = static_cast<long double>(counts_360);
    if (position == 0 && lastpos == 1 && lastlastpos == 2)
      revolutions = static_cast<int16_t>(revolutions - 1);
    if (position >= n) {
      position = 0;
      revolutions = static_cast<int16_t>(revolutions + 1);
    }
    if (position <= -1.0L) position = static_cast<long double>(counts_360 - 1);
  }
  lastlastpos = lastpos;
  lastpos = truncated_low16(position);
}

}  // namespace

void rotary_history_at(int16_t axis, long double position) {
  const int16_t at = truncated_low16(position);
  for (SamplerState* state : {&poll_state, &irq_state}) {
    switch (axis) {
      case 1: state->lastpos_X = state->lastlastpos_X = at; break;
      case 2: state->lastpos_Y = state->lastlastpos_Y = at; break;
      case 3: state->lastpos_Z = state->lastlastpos_Z = at; break;
      default: break;
    }
  }
}

void rotary_step(int16_t axis, SamplerState& state) {
  switch (axis) {
    case 1:
      step_axis(encoder_X, counts_360_X, revolutions_X, state.lastpos_X, state.lastlastpos_X);
      break;
    case 2:
      step_axis(encoder_Y, counts_360_Y, revolutions_Y, state.lastpos_Y, state.lastlastpos_Y);
      break;
    case 3:
      step_axis(encoder_Z, counts_360_Z, revolutions_Z, state.lastpos_Z, state.lastlastpos_Z);
      break;
    default:
      break;
  }
}

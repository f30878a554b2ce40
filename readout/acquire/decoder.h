// Quadrature decoder: judges each changed phase of an axis against the
// axis's last three phases and moves the position by one count unit.
#pragma once
#include <array>
#include <cstdint>

#include "readout/state/state.h"

namespace decoder_detail {

constexpr bool neighbours(int a, int b) { return (a ^ b) == 1 || (a ^ b) == 2; }

// Forward cycle 0 -> 2 -> 3 -> 1 -> 0: the phase that follows each phase.
constexpr int kNextForward[4] = {2, 0, 3, 1};

// Index: new | h1 << 2 | h2 << 4 | h3 << 6 (h1 newest of the history).
constexpr int step_index(int next, int h1, int h2, int h3) {
  return next | h1 << 2 | h2 << 4 | h3 << 6;
}

// +1 forward, -1 backward, 0 rejected. A step is accepted only when the last
// four phases form a chain of one-bit changes.
constexpr std::array<int8_t, 256> make_step_table() {
  std::array<int8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    const int next = i & 3, h1 = (i >> 2) & 3, h2 = (i >> 4) & 3, h3 = (i >> 6) & 3;
    if (!neighbours(h1, h2) || !neighbours(h2, h3)) continue;
    if (kNextForward[h1] == next) t[i] = 1;
    else if (kNextForward[next] == h1) t[i] = -1;
  }
  return t;
}

inline constexpr std::array<int8_t, 256> kStep = make_step_table();

}  // namespace decoder_detail

// The decoder on one axis's counter (the samplers' hot path). Phases are
// taken by their two low bits, so no value can reach outside the table.
inline long double decode_step(AxisCounter& counter, int16_t new_phase, long double unit,
                               long double position) {
  using decoder_detail::kStep;
  using decoder_detail::step_index;
  const int step = kStep[step_index(new_phase & 3, counter.phase & 3, counter.lastphase & 3,
                                    counter.lastlastphase & 3)];
  long double result = position;
  if (step > 0) {
    result = position + unit;
  } else if (step < 0) {
    result = position - unit;
  } else {
    // Never capped: past INT32_MAX the count wraps (unsigned arithmetic, no
    // signed overflow).
    counter.errors = static_cast<int32_t>(static_cast<uint32_t>(counter.errors) + 1u);
    counter.error_flag = 1;
  }
  counter.lastlastphase = counter.lastphase;
  counter.lastphase = counter.phase;
  counter.phase = new_phase;
  return result;
}

// Axis 1 X, 2 Y, 3 Z. Any other axis number touches nothing and answers
// the position unchanged.
long double decode_quadrature(int16_t new_phase, long double unit, long double position,
                              int16_t axis);

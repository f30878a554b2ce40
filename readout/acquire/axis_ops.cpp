/*
 * Gives the main flow access to per-axis state that the port interrupt handler also works on.
 * Single fields go through held_copy or held_store, while operations that touch several fields
 * keep a HandlerHeldOff in scope until they return. Zeroing errors leaves the running total alone:
 * it moves baselines kept per coordinate set, and the shown count is the total minus the baseline.
 */
#include "readout/acquire/axis_ops.h"

#include "readout/acquire/rotary.h"
#include "readout/acquire/sampler.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"

bool take_changed(int axis, long double& position) {
  const Axis a = axis_by_number(axis);
  HandlerHeldOff off;
  const bool was = a.counter.changed != 0;
  a.counter.changed = 0;
  position = a.encoder;
  return was;
}

long double read_position(int axis) { return held_copy(axis_by_number(axis).encoder); }

namespace {

// A set number outside 0 to 4 falls back to 0, which keeps the index into error_base in range.
int set_index(int set) { return set >= 0 && set <= 4 ? set : 0; }

// Total minus baseline, wrapping as the total does past INT32_MAX.
int32_t errors_since(int32_t total, int32_t base) {
  // Unsigned subtraction stays right across a wrap: a total of -2147483648 and a base of
  // 2147483647 give 1, where signed subtraction would overflow.
  return static_cast<int32_t>(static_cast<uint32_t>(total) - static_cast<uint32_t>(base));
}

}  // namespace

bool take_error_flag(int axis, int32_t& errors) {
  const Axis a = axis_by_number(axis);
  HandlerHeldOff off;
  const bool was = a.counter.error_flag != 0;
  a.counter.error_flag = 0;
  a.counter.errors_changed = 0;
  errors = errors_since(a.counter.errors, error_base[set_index(mode)][a.number - 1]);
  return was;
}

bool take_errors_changed(int axis) {
  const Axis a = axis_by_number(axis);
  HandlerHeldOff off;
  const bool was = a.counter.errors_changed != 0;
  a.counter.errors_changed = 0;
  return was;
}

int32_t read_errors(int axis) { return held_copy(axis_by_number(axis).counter.errors); }

int32_t shown_errors(int axis, int set) {
  const Axis a = axis_by_number(axis);
  return errors_since(read_errors(a.number), error_base[set_index(set)][a.number - 1]);
}

ErrorBaselines zero_errors(int axis, int set) {
  const Axis a = axis_by_number(axis);
  ErrorBaselines before{};
  // Read once before the loop, so that all the baselines moved get the same total even if errors
  // arrive meanwhile.
  const int32_t total = read_errors(a.number);
  for (int s = 0; s < 5; ++s) {
    before.set[s] = error_base[s][a.number - 1];
    if (set == kEverySet || s == set) error_base[s][a.number - 1] = total;
  }
  return before;
}

void restore_errors(int axis, const ErrorBaselines& saved) {
  const Axis a = axis_by_number(axis);
  for (int s = 0; s < 5; ++s) error_base[s][a.number - 1] = saved.set[s];
}

int16_t read_revolutions(int axis) { return held_copy(axis_by_number(axis).revolutions); }

long double set_position(int axis, long double value) {
  const Axis a = axis_by_number(axis);
  HandlerHeldOff off;
  const long double replaced = a.encoder;
  a.encoder = value;
  // Must stay inside the hold: a sample taken between the two writes would meet the new position
  // with the old history.
  rotary_history_at(static_cast<int16_t>(a.number), value);
  position_set_by_hand = 1;
  return replaced;
}

void set_revolutions(int axis, int16_t revolutions) {
  held_store(axis_by_number(axis).revolutions, revolutions);
}

void set_unit(int axis, long double unit) { held_store(axis_by_number(axis).unit, unit); }

void set_rotary(int axis, int16_t rotary) { held_store(axis_by_number(axis).rotary, rotary); }

void set_counts_360(int axis, int32_t counts) {
  held_store(axis_by_number(axis).counts_360, counts);
}

int16_t swap_phase_bits(int16_t phase) {
  // Bits above the low two pass through. Phase 1 gives 0 | 2 | 0 = 2, phase 2 gives 0 | 0 | 1 = 1,
  // and 0 and 3 come out unchanged.
  return static_cast<int16_t>((phase & ~3) | (phase & 1) << 1 | (phase >> 1 & 1));
}

namespace {

int16_t& seen_phase(SamplerState& s, int axis) {
  switch (axis) {
    case 2: return s.seen_phase_Y;
    case 3: return s.seen_phase_Z;
    default: return s.seen_phase_X;
  }
}

void recode(int16_t& phase) { phase = swap_phase_bits(phase); }

}  // namespace

int16_t flip_direction(int axis, int16_t new_direction, bool negate_position) {
  const Axis a = axis_by_number(axis);
  HandlerHeldOff off;
  AxisCounter& c = a.counter;
  // What counts is whether the direction is 1: going from 1 to 0 recodes, going from 0 to 2 does
  // not. The swap undoes itself, so running it when the order stays the same would corrupt the
  // history.
  if ((c.direction == 1) != (new_direction == 1)) {
    recode(c.phase);
    recode(c.lastphase);
    recode(c.lastlastphase);
    // The samplers' last formed phases too: otherwise the next byte that
    // changes on another axis would hand this resting axis to the decoder.
    recode(seen_phase(poll_state, a.number));
    // Both samplers' states are recoded, whichever one is running, so neither keeps a phase in the
    // old bit order.
    recode(seen_phase(irq_state, a.number));
  }
  c.direction = new_direction;
  if (negate_position) {
    a.encoder = -a.encoder;
    position_set_by_hand = 1;
  }
  return new_direction;
}

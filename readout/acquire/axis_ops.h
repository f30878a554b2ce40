// Main-flow operations on what the port interrupt handler also reads or
// writes. Each runs with the handler held off, so a copy is consistent and a
// change never interleaves with a sample. Axis 1 X, 2 Y, 3 Z (any other
// number answers X, as axis_by_number does).
#pragma once
#include <cstdint>

// Copies the position and clears `changed` in one step; answers whether
// `changed` was set. A change that arrives afterwards sets it again.
bool take_changed(int axis, long double& position);

// A consistent copy of the position.
long double read_position(int axis);

// The error count and the error flag, taken together; the flag is cleared
// (and the request to redraw E alone with it). Answers whether it was set.
// `errors` is the count the selected coordinate set shows.
bool take_error_flag(int axis, int32_t& errors);
// Whether a possible loss asked for E alone to be redrawn; clears it.
bool take_errors_changed(int axis);
// The running total of the axis.
int32_t read_errors(int axis);
// What coordinate set `set` (0 Master, 1-4 A-D) shows: the total minus the
// set's baseline. Any other set number shows the Master set's.
int32_t shown_errors(int axis, int set);

// The baselines of one axis's five sets, as a zero found them, so that its
// undo can put back exactly what it moved.
struct ErrorBaselines {
  int32_t set[5];
};
// A zero of the axis's errors in `set` (0-4), or in every set for
// kEverySet (a zero of the absolute position): those sets' baselines move
// to the total, which stays as it is. Answers the baselines before.
inline constexpr int kEverySet = -1;
ErrorBaselines zero_errors(int axis, int set);
void restore_errors(int axis, const ErrorBaselines& saved);
int16_t read_revolutions(int axis);

// Zero or preset: the position becomes `value`, and both samplers' rotary
// history records the axis as standing there (no false revolution). Answers
// the position it replaced (so that a caller can account for what was
// counted until then).
long double set_position(int axis, long double value);
void set_revolutions(int axis, int16_t revolutions);
void set_unit(int axis, long double unit);
// Rotary counting on (1) or off (0); counts per turn.
void set_rotary(int axis, int16_t rotary);
void set_counts_360(int axis, int32_t counts);

// Sets the count direction. When the samplers' bit order changes (direction
// 1 swaps the two input bits; every other value leaves them), the three
// phase-history words and the samplers' last formed phases are re-coded
// into the new order (phases 1 and 2 swap), so the next sample is judged
// against the history as it would have been formed. With `negate_position`
// the position changes sign in the same step. Answers the new direction.
int16_t flip_direction(int axis, int16_t new_direction, bool negate_position);

// Phase `phase` as the other bit order forms it (1 and 2 swap).
int16_t swap_phase_bits(int16_t phase);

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

// The error count and the error flag, taken together; the flag is cleared.
// Answers whether it was set.
bool take_error_flag(int axis, int32_t& errors);
int32_t read_errors(int axis);
int16_t read_revolutions(int axis);

// Zero or preset: the position becomes `value`, and both samplers' rotary
// history records the axis as standing there (no false revolution). Answers
// the position it replaced (so that a caller can account for what was
// counted until then).
long double set_position(int axis, long double value);
void set_errors(int axis, int32_t errors);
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

// What the samplers do with the port's spare lines (lines_state.h): an
// axis's reference mark while its search is armed, and the probe, latched
// at the sample of its first edge. Both samplers call spare_sample() at
// every read while a spare line is assigned; everything here the handler
// writes is read by the main flow with the handler held off.
#pragma once
#include <cstdint>

// A probe released this long is armed again.
inline constexpr uint64_t kProbeRearmNs = 50'000'000;

struct SpareInputs {
  // Reference: [axis X..Z]. `searching` arms the search; at the sample whose
  // line rises the samplers note the position there in `mark_at`, set
  // `found` and disarm. `level` is the line as last read (-1 unknown).
  int16_t searching[3];
  int16_t found[3];
  long double mark_at[3];
  int16_t mark_level[3];
  // Probe: the line's level at rest (-1 until first read); `armed` takes
  // the first change from rest, latching every axis's position and the
  // direction each last moved in (+1, -1, 0 not moved yet); `touches`
  // counts them. `released_at` is when the line came back to rest (0: not
  // at rest, or armed).
  int16_t probe_rest;
  int16_t probe_armed;
  uint32_t touches;
  long double touch[3];
  int16_t touch_approach[3];
  uint64_t released_at;
  // The samplers' view of how each axis last moved.
  long double last_position[3];
  int16_t last_direction[3];
};
extern SpareInputs spare_inputs;

// One sample of the spare lines, after the encoders' phases of the same read
// were counted. The caller reads the status register only while
// `status_lines_on`.
void spare_sample(uint8_t data, uint8_t status);

// Main flow, handler held off inside: the probe is armed again once it has
// been at rest for kProbeRearmNs (in interrupt mode no sample may come
// after the release). Answers whether a touch arrived since `seen`.
bool probe_pass(uint32_t& seen);

// Every item at its start value but the count of touches: nothing armed
// but the probe.
void spare_inputs_reset();

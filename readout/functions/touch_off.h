// Touch-offs ("p" then x/y/z). With a probe line the samplers latch every
// axis's position at the probe's first edge; the axis's reading there is set
// to half the tip's diameter, on the side it came from, or the centre of the
// last two touches to 0. Without one, an end mill touched by hand: the
// reading where the axis stands is set to the tool's radius on the side
// chosen (+ or -).
#pragma once
#include <cstdint>

void touch_off_question();
// Each readout pass: a new touch rings the bell and is shown until the next.
void touch_pass();
// The latched touch under the axes (row 20), while there is one.
void draw_touch_cells();

// The pieces the question is made of, for tests too. Axis 1-3; lengths in
// the axis's base unit, before conversion and diameter.
//
// The probe tip's diameter: `probe_tip`, or 0.2 in or 5 mm by base unit.
long double tip_diameter(int number);
// The reading the axis is to have at a probe's touch made moving in
// `approach` (+1 or -1): the tip's centre stood its radius short of the
// edge. 0 for no movement seen.
long double touch_reading(int number, int16_t approach);
// The axis's reading at master position `position`, and the change that
// makes it read `wanted` there (a preset in Master, the set's zero in
// A-D; the compensation goes along).
long double reading_at(int number, long double position);
void set_reading_at(int number, long double position, long double wanted);
// The touches latched, newest first: how many (0-2) and where.
struct Touches {
  int count;
  long double at[2][3];
  int16_t approach[3];  // of the newest
};
Touches latched_touches();
// No touch kept (a new session of the tests).
void forget_touches();

// Feed rate and spindle speed: with the speed lines on, the row under each
// axis shows its speed in the shown unit per minute ("in/min", "mm/min"),
// or a rotary axis's revolutions per minute ("rpm"), from the travel over
// the last quarter of a second or so. With a rotary axis on the spindle,
// each linear axis's row also shows its feed per revolution at columns
// 1-14 (feed_per_rev.h), blank while the spindle stands. A line is written only when its text
// changes, so an idle readout still writes nothing.
#pragma once
#include <cstdint>

// Each speed covers at least this long, and so changes at most 4 times a
// second.
inline constexpr uint64_t kSpeedWindowNs = 250'000'000;

// The "f" key: speed lines on or off (saved in vantor.cfg).
void switch_speed_lines();
// A readout pass, after the polling step: the windows that have run their
// time give new speeds, and lines whose text changed are written.
void speed_lines_pass();
// The axis's last speed in the shown unit (or revolutions) per minute,
// either way of travel.
long double axis_speed(int axis);

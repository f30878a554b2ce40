// The machine's monotonic clock as the programs see it, for timing samples.
#pragma once
#include <cstdint>

namespace pc {

// Nanoseconds from a fixed origin, never going back: the board's clock
// (platform/pc/clock.h), a few ns a read.
uint64_t clock_ns();
// Tests substitute a virtual clock; nullptr restores the monotonic clock.
using ClockSource = uint64_t (*)();
void set_clock_source(ClockSource source);

}  // namespace pc

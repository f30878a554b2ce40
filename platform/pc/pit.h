// Channel 0 of the 8253 timer at 40h/43h, counting at 1.193182 MHz from a
// monotonic clock; IRQ 0 is requested each time the count passes zero.
#pragma once
#include <cstdint>

#include "platform/pc/clock.h"
#include "platform/pc/fixed_ports.h"

namespace pc {

constexpr uint32_t kPitHz = 1193182;

// Tests substitute a virtual clock; nullptr restores the monotonic clock.
void pit_set_clock(ClockFn clock);
uint64_t pit_now_ns();
// Brings IRQ 0's request up to date with the clock (called by the PIC before
// it reports or delivers requests).
void pit_update();
// Nanoseconds until the count next passes zero.
uint64_t pit_ns_to_next_zero();
void pit_reset();

}  // namespace pc

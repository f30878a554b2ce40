// The board's time: a monotonic clock in nanoseconds, read cheaply, and the
// processor's spin-wait hint. The timer, the simulated port and interrupt
// delivery all keep time with it, so their times can be compared.
#pragma once
#include <cstdint>

namespace pc {

// Nanoseconds from any fixed origin, never going back.
using ClockFn = uint64_t (*)();

// CLOCK_MONOTONIC, read through the TSC where the kernel itself keeps time
// with it (a few ns a read instead of the vDSO's 20-60).
uint64_t monotonic_ns();

// The machine's clock as the programs see it, for timing samples: the board's
// clock, or a virtual clock that tests substitute (nullptr restores the
// board's).
uint64_t clock_ns();
using ClockSource = uint64_t (*)();
void set_clock_source(ClockSource source);

// PAUSE in a spin loop: yields the core's resources to its sibling thread
// and saves power while waiting.
inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace pc

// Processor class, the 8253 channel 0 stopwatch, and the four timed probes
// of the port speed test. The probes only ever read the port.
#pragma once
#include <cstdint>

// Timer state, one instance for the program's life.
struct TimerState {
  uint16_t processor;         // 0 until detect_processor has run
  bool saved_interrupts;      // interrupt-enable state at timer_start
  uint16_t timed_count;       // ticks of the last measurement
  uint16_t reference_overhead;  // ticks that starting and stopping cost
  uint8_t overflow;           // 1 when IRQ 0 was pending at timer_stop
};
extern TimerState timer_state;

constexpr int kTransferBufferSize = 2048;
extern uint8_t transfer_buffer[kTransferBufferSize];

uint16_t detect_processor();

void timer_start();
void timer_stop();
uint16_t timer_elapsed_us();
void reference_start();
void reference_stop();

// Each given (count, port) with count at most 1024 units (a larger count is
// limited to what transfer_buffer holds); elapsed
// microseconds, 0 when the measurement overflowed.
uint16_t probe_insb(uint16_t count, uint16_t port);
uint16_t probe_insw(uint16_t count, uint16_t port);
uint16_t probe_4bit(uint16_t count, uint16_t port);
uint16_t probe_8bit(uint16_t count, uint16_t port);

// One short jump: filler whose time is part of what is measured.
inline void short_jump() {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("jmp 1f\n1:" ::: "memory");
#else
  asm volatile("" ::: "memory");
#endif
}

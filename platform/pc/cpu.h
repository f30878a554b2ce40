// platform/pc/: the PC as the programs see it. Bus and port I/O, the 8259,
// the 8253, the parallel-port chip, the processor and its interrupt thread,
// the fixed port numbers, the clock, sampling and interrupt health.
// Stands on platform/os/ only (never on screen/ or lpt/).
//
// The processor as the programs see it: the interrupt flag, the interrupt
// vector table, the flags register, and delivery of hardware interrupts.
//
// Interrupt handlers run one at a time and never nested, on the interrupt
// thread, the thread that waits for the interrupt sources (or on the caller
// of enable() / deliver_pending()). While the main
// flow has interrupts disabled no handler runs: disable() returns only once
// the running handler, if any, has returned. That is how the main flow takes
// consistent copies of what a handler writes.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

using InterruptHandler = void (*)();

// CLI / STI. Nesting is not counted: enable() after any number of disable()
// calls enables. enable() lets every pending unmasked request through before
// it returns.
void disable();
void enable();
bool interrupts_enabled();
// Restores a state saved with interrupts_enabled().
void restore_interrupts(bool enabled);

// Vector table, interrupt numbers 0-255. At start every vector holds a
// default handler that only sends the end-of-interrupt.
InterruptHandler get_vector(int number);
void set_vector(int number, InterruptHandler handler);
InterruptHandler default_handler();

// How pending interrupts reach their handlers.
enum class Delivery {
  thread,  // the interrupt thread delivers them as they come (programs)
  step,    // only deliver_pending() and enable() deliver them (tests)
};
void set_delivery(Delivery mode);
// Step mode: delivers pending unmasked requests one by one in the calling
// thread while the flag is set, then the handler's timer if it is due;
// returns how many handlers (and timer calls) ran.
int deliver_pending(int max = 1 << 30);
// Number of handler runs so far (any vector).
uint64_t interrupts_delivered();

// The handler's timer: `fn` runs once on the interrupt thread (in step mode
// from deliver_pending()) when the clock (clock_ns) has reached `at_ns`, as
// a handler runs (never beside one, never while the main flow holds
// interrupts off) but with no request behind it, so no acknowledge and no
// end-of-interrupt. A handler that must look at the port again a set time
// after an edge asks for it. One timer: a new call replaces it; at_ns 0
// cancels it.
void set_handler_timer(uint64_t at_ns, InterruptHandler fn);
// Edges on IRQ line 0-7 so far that found their request still pending and
// were merged into it (each a run of the handler that never happened).
uint64_t irq_edges_merged(int irq);

// What interrupt delivery has seen since start or the last reset: cheap
// counters for a display of the sampling's health.
struct InterruptStats {
  uint64_t handled = 0;  // handler runs
  uint64_t merged = 0;   // edges merged into a request already pending
  uint64_t ignored = 0;  // port edges while the port's interrupt enable was clear
  uint64_t sleeps = 0;   // times the interrupt thread went to sleep
};
InterruptStats interrupt_stats();
void reset_interrupt_stats();
// In words, the scheduling the interrupt thread got and why ("not started"
// before thread delivery began).
std::string interrupt_thread_grant();

// Idle wait for a main loop with nothing to do: returns when a key is
// waiting, when a handler has run since the previous call, or after
// `timeout_ms`. Returns true unless it timed out.
bool idle_wait(int timeout_ms);

// The flags register, for the processor-class test. Each call writes the
// value, reads the flags back and restores the flags it found, in one block
// of instructions (no memory access while a written AC bit is in effect).
uint16_t flags16();
uint16_t flags16_write_read(uint16_t value);
uint32_t flags32();
uint32_t flags32_write_read(uint32_t value);

// A model of the flags register (tests, and machines that are not x86):
// which bits of a write stick. nullptr restores the real register on x86
// (a 486-like model elsewhere).
struct FlagsModel {
  uint32_t forced_set;    // bits that always read as 1
  uint32_t forced_clear;  // bits that always read as 0
};
void set_flags_model(const FlagsModel* model);

}  // namespace pc

// What the interrupt thread waits for. Each source (a simulated port's nAck,
// a real port's interrupt descriptor) is asked, on that one thread, to raise
// the edges that have fallen due; it answers when its next edge is due, so
// that the thread sleeps or spins until then. Private to platform/.
#pragma once
#include <cstdint>

namespace pc {

class IrqSource {
 public:
  static constexpr uint64_t kNever = UINT64_MAX;
  virtual ~IrqSource() = default;
  // Raises the edges due by now (LptDevice::ack_edge). Answers the clock
  // time (monotonic_ns) of the next edge, or kNever when none is due before
  // something changes; whatever changes that calls delivery_wake().
  virtual uint64_t service() = 0;
  // A descriptor that becomes readable when the source has edges, or -1.
  virtual int wait_fd() const { return -1; }
};

// Sources come and go with their ports. Removal returns only once the
// interrupt thread has stopped using the source.
void irq_source_add(IrqSource* source);
void irq_source_remove(IrqSource* source);
// Asks every source once (the interrupt thread's pass; also step delivery,
// so that tests see the edges of a port that moves in real time).
// Answers the earliest next edge.
uint64_t irq_sources_service();

// Edges raised at a port: its lines move, and the interrupt thread keeps
// spinning for a while.
void note_port_edges();
// Edges at a port whose interrupt enable (control bit 4) was clear.
void note_ignored_edges(uint64_t count);

// The interrupt thread (irq_thread.cpp), started and stopped by cpu.cpp.
// It delivers through deliver_one() and sleeps between interrupts.
void irq_thread_start();
void irq_thread_stop();
// Whether the calling thread is the interrupt thread.
bool on_irq_thread();

}  // namespace pc

// The interrupt thread in-process: a simulated port at the default bus
// time, the readout's handler shape (a data read, a control read and write,
// the end-of-interrupt), nAck from a clock and from three moving axes.
// Prints handler runs, merged edges and the latency from edge to handler
// entry, beside a bare timing loop's stalls measured on another thread in
// the same second.
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/lpt/sim.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/health.h"
#include "platform/pc/io.h"

namespace {

constexpr uint16_t kBase = 0x378;

void handler() {
  (void)pc::in_byte(kBase);
  const uint8_t control = pc::in_byte(kBase + 2);
  pc::out_byte(kBase + 2, control ^ 1);
  pc::out_byte(0x20, 0x20);
}

// Stalls of a bare loop over the same span, for comparison.
struct Stalls {
  std::atomic<bool> stop{false};
  uint64_t over10 = 0, over50 = 0, longest = 0;
  std::thread t{[this] {
    uint64_t prev = pc::monotonic_ns();
    while (!stop.load(std::memory_order_relaxed)) {
      const uint64_t now = pc::monotonic_ns(), gap = now - prev;
      over10 += gap > 10000;
      over50 += gap > 50000;
      if (gap > longest) longest = gap;
      prev = now;
    }
  }};
  void end() {
    stop = true;
    t.join();
  }
};

void report(const char* what, Stalls& stalls) {
  stalls.end();
  const pc::InterruptStats s = pc::interrupt_stats();
  std::printf("%-22s handled %7llu merged %6llu latency median %5.1f us max %7.1f us | bare loop: "
              "stalls >10us %5llu >50us %4llu longest %6.1f us\n",
              what, (unsigned long long)s.handled, (unsigned long long)s.merged,
              double(pc::health_latency_median_ns(7)) / 1e3, double(pc::health_latency_max_ns(7)) / 1e3,
              (unsigned long long)stalls.over10,
              (unsigned long long)stalls.over50, double(stalls.longest) / 1e3);
}

}  // namespace

int main() {
  pc::set_delivery(pc::Delivery::thread);
  std::printf("interrupt thread: %s\n", pc::interrupt_thread_grant().c_str());
  pc::LptDevice dev(kBase, 7, std::make_unique<pc::SimBackend>());
  auto& sim = static_cast<pc::SimBackend&>(dev.backend());
  std::printf("bus time %llu ns a byte access\n", (unsigned long long)sim.bus_ns());
  pc::set_vector(15, handler);
  pc::out_byte(0x21, 0x38);
  pc::out_byte(kBase + 2, 0x10);
  char what[64];
  for (double hz : {2000.0, 20000.0, 50000.0}) {
    sim.set_ack(pc::AckMode::clock, hz);
    pc::reset_interrupt_stats();
    pc::health_reset();
    Stalls stalls;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::snprintf(what, sizeof what, "nAck clock %.0f Hz", hz);
    report(what, stalls);
  }
  sim.set_ack(pc::AckMode::lines);
  for (double rate : {10000.0, 50000.0}) {
    pc::reset_interrupt_stats();
    pc::health_reset();
    Stalls stalls;
    for (int axis = 0; axis < 3; ++axis) sim.move(axis, int64_t(rate), rate);
    sim.wait_all_idle();
    std::snprintf(what, sizeof what, "lines, 3 x %.0f/s", rate);
    report(what, stalls);
  }
  pc::out_byte(kBase + 2, 0x00);
  sim.shutdown();
  pc::set_delivery(pc::Delivery::step);
  return 0;
}

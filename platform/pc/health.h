// Sampling health: what the running program's samplers publish about their
// own timing, for `encsim health` and `encsim status`. One sampler writes at
// a time (the polling step or the interrupt handler, never both at once);
// encsim's listener reads. Counts since start or since the last reset.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

namespace pc {

struct AxisHealth {
  std::atomic<uint64_t> gaps_flagged{0};    // possible losses raised on this axis
  std::atomic<uint64_t> longest_gap_ns{0};  // longest gap between samples while it moved
};

struct SamplingHealth {
  std::atomic<uint64_t> samples{0};         // port reads by either sampler
  std::atomic<uint64_t> longest_gap_ns{0};  // between two reads of the polling step
  std::atomic<uint64_t> gaps_flagged{0};    // possible losses raised, all axes
  AxisHealth axis[3];
};
extern SamplingHealth sampling_health;

// The single writer's updates: a relaxed load and store, no locked
// instruction on the sampler's path.
inline void health_add(std::atomic<uint64_t>& count, uint64_t n = 1) {
  count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}
inline void health_raise(std::atomic<uint64_t>& longest, uint64_t value) {
  if (value > longest.load(std::memory_order_relaxed)) longest.store(value, std::memory_order_relaxed);
}

// Interrupt delivery: the time from an edge raising a request on `irq` to
// its handler being entered (one writer, the delivering thread): a port's
// edge from the time it fell, the timer's and a bare raise from the raise.
void health_latency(int irq, uint64_t ns);
// Since start or the last reset: the median (to within 1/8) and longest.
uint64_t health_latency_median_ns(int irq);
uint64_t health_latency_max_ns(int irq);

// encsim health reset: counts, the interrupt lines' merged edges and
// latencies start again from now.
void health_reset();
// key=value lines: samples per second, longest gap, gaps flagged, nAck
// edges merged on `irq`, and the median and longest latency from an edge on
// `irq` to its handler.
std::string health_report(int irq);
// Per axis, for encsim status: gaps_flagged_x=..., longest_gap_us_x=...
std::string health_axis_status();

}  // namespace pc

// Counts keep running; a reset records where they stood, so that the
// sampler, which never takes a lock, cannot lose an update to it.
#include "platform/pc/health.h"

#include <cstdio>
#include <mutex>

#include "platform/pc/clock.h"
#include "platform/pc/pic.h"

namespace pc {

SamplingHealth sampling_health;

namespace {

// Latencies in buckets of an eighth of an octave: 0-7 ns one each, then
// eight per power of two, so that a median is known to within 1/8.
constexpr int kBuckets = 8 + 61 * 8;
int bucket_of(uint64_t ns) {
  if (ns < 8) return int(ns);
  const int e = 63 - __builtin_clzll(ns);
  return 8 + (e - 3) * 8 + int((ns >> (e - 3)) & 7);
}
uint64_t bucket_floor(int b) {
  if (b < 8) return uint64_t(b);
  const int e = (b - 8) / 8 + 3;
  return uint64_t(8 + (b - 8) % 8) << (e - 3);
}
std::atomic<uint64_t> g_latency[8][kBuckets];
std::atomic<uint64_t> g_latency_max[8];

struct Baseline {
  uint64_t at_ns = clock_ns();
  uint64_t samples = 0;
  uint64_t gaps_flagged = 0;
  uint64_t axis_flagged[3] = {};
  uint64_t merged[8] = {};
  uint64_t latency[8][kBuckets] = {};
};
std::mutex g_mutex;  // the listener's threads share the baseline
Baseline g_base;

// The median's bucket floor (0 when nothing was delivered), under g_mutex.
uint64_t latency_median(int irq) {
  uint64_t total = 0, counts[kBuckets];
  for (int b = 0; b < kBuckets; ++b) {
    counts[b] = g_latency[irq][b].load(std::memory_order_relaxed) - g_base.latency[irq][b];
    total += counts[b];
  }
  uint64_t seen = 0;
  for (int b = 0; b < kBuckets; ++b) {
    seen += counts[b];
    if (total != 0 && 2 * seen >= total) return bucket_floor(b);
  }
  return 0;
}

uint64_t load(const std::atomic<uint64_t>& count) { return count.load(std::memory_order_relaxed); }

}  // namespace

void health_reset() {
  std::lock_guard lock(g_mutex);
  SamplingHealth& h = sampling_health;
  g_base.at_ns = clock_ns();
  g_base.samples = load(h.samples);
  g_base.gaps_flagged = load(h.gaps_flagged);
  h.longest_gap_ns.store(0, std::memory_order_relaxed);
  for (int a = 0; a < 3; ++a) {
    g_base.axis_flagged[a] = load(h.axis[a].gaps_flagged);
    h.axis[a].longest_gap_ns.store(0, std::memory_order_relaxed);
  }
  for (int irq = 0; irq < 8; ++irq) {
    g_base.merged[irq] = pic_merged(irq);
    for (int b = 0; b < kBuckets; ++b) g_base.latency[irq][b] = load(g_latency[irq][b]);
    g_latency_max[irq].store(0, std::memory_order_relaxed);
  }
}

void health_latency(int irq, uint64_t ns) {
  if (irq < 0 || irq > 7) return;
  health_add(g_latency[irq][bucket_of(ns)]);
  health_raise(g_latency_max[irq], ns);
}

uint64_t health_latency_median_ns(int irq) {
  if (irq < 0 || irq > 7) return 0;
  std::lock_guard lock(g_mutex);
  return latency_median(irq);
}

uint64_t health_latency_max_ns(int irq) { return irq < 0 || irq > 7 ? 0 : load(g_latency_max[irq]); }

std::string health_report(int irq) {
  std::lock_guard lock(g_mutex);
  const SamplingHealth& h = sampling_health;
  const double seconds = double(clock_ns() - g_base.at_ns) * 1e-9;
  const uint64_t samples = load(h.samples) - g_base.samples;
  const bool line = irq >= 0 && irq < 8;
  // A count set back by the chip's reset reads as 0 since the reset.
  const uint64_t merged_now = line ? pic_merged(irq) : 0;
  const uint64_t merged = line && merged_now >= g_base.merged[irq] ? merged_now - g_base.merged[irq] : 0;
  char text[512];
  std::snprintf(text, sizeof text,
                "seconds=%.3f\nsamples=%llu\nsamples_per_second=%.0f\nlongest_gap_us=%.1f\n"
                "gaps_flagged=%llu\nedges_merged=%llu\nlatency_median_us=%.1f\n"
                "latency_max_us=%.1f\n",
                seconds, (unsigned long long)samples, seconds > 0 ? double(samples) / seconds : 0.0,
                double(load(h.longest_gap_ns)) * 1e-3,
                (unsigned long long)(load(h.gaps_flagged) - g_base.gaps_flagged),
                (unsigned long long)merged, line ? double(latency_median(irq)) * 1e-3 : 0.0,
                line ? double(load(g_latency_max[irq])) * 1e-3 : 0.0);
  return text;
}

std::string health_axis_status() {
  std::lock_guard lock(g_mutex);
  std::string text;
  for (int a = 0; a < 3; ++a) {
    const AxisHealth& axis = sampling_health.axis[a];
    char line[128];
    std::snprintf(line, sizeof line, "gaps_flagged_%c=%llu\nlongest_gap_us_%c=%.1f\n", 'x' + a,
                  (unsigned long long)(load(axis.gaps_flagged) - g_base.axis_flagged[a]), 'x' + a,
                  double(load(axis.longest_gap_ns)) * 1e-3);
    text += line;
  }
  return text;
}

}  // namespace pc

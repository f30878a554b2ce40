// Counts keep running; a reset records where they stood, so that the
// sampler, which never takes a lock, cannot lose an update to it.
#include "platform/health.h"

#include <cstdio>
#include <mutex>

#include "platform/clock.h"
#include "platform/pc/pic.h"

namespace pc {

// Turns running sampling counters into text that covers the time since the last reset.
// health_reset copies the totals into one shared baseline, and both report functions subtract it
// from the current totals under the same mutex. Longest gaps are maxima, which subtraction cannot
// restart, so the reset zeroes those in the live counters instead.
SamplingHealth sampling_health;

namespace {

// The defaults make a report before the first reset cover the time since this object was
// constructed, with counts from zero.
struct Baseline {
  uint64_t at_ns = clock_ns();
  uint64_t samples = 0;
  uint64_t gaps_flagged = 0;
  uint64_t axis_flagged[3] = {};
  uint64_t merged[8] = {};
};
std::mutex g_mutex;  // the listener's threads share the baseline
Baseline g_base;

// Relaxed loads order nothing between counters, so the figures of one report may come from
// slightly different moments.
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
  for (int irq = 0; irq < 8; ++irq) g_base.merged[irq] = pic_merged(irq);
}

std::string health_report(int irq) {
  std::lock_guard lock(g_mutex);
  const SamplingHealth& h = sampling_health;
  const double seconds = double(clock_ns() - g_base.at_ns) * 1e-9;
  const uint64_t samples = load(h.samples) - g_base.samples;
  // The range test also guards the array index; a line outside 0 to 7 reports 0 merged edges.
  const uint64_t merged = irq >= 0 && irq < 8 ? pic_merged(irq) - g_base.merged[irq] : 0;
  char text[512];
  std::snprintf(text, sizeof text,
                "seconds=%.3f\nsamples=%llu\nsamples_per_second=%.0f\nlongest_gap_us=%.1f\n"
                "gaps_flagged=%llu\nedges_merged=%llu\n",
                seconds, (unsigned long long)samples, seconds > 0 ? double(samples) / seconds : 0.0,
                double(load(h.longest_gap_ns)) * 1e-3,
                (unsigned long long)(load(h.gaps_flagged) - g_base.gaps_flagged),
                (unsigned long long)merged);
  return text;
}

std::string health_axis_status() {
  std::lock_guard lock(g_mutex);
  std::string text;
  for (int a = 0; a < 3; ++a) {
    const AxisHealth& axis = sampling_health.axis[a];
    char line[128];
    // 'x' + a names the axis: 0, 1, 2 give x, y, z.
    std::snprintf(line, sizeof line, "gaps_flagged_%c=%llu\nlongest_gap_us_%c=%.1f\n", 'x' + a,
                  (unsigned long long)(load(axis.gaps_flagged) - g_base.axis_flagged[a]), 'x' + a,
                  double(load(axis.longest_gap_ns)) * 1e-3);
    text += line;
  }
  return text;
}

}  // namespace pc

// The monotonic clock, read through the TSC where that is sound.
//
// The monotonic clock costs 20-60 ns a call (more in a virtual machine),
// which would make a latched count read cost a good part of a timer tick and
// a simulated port read far more than the port itself. Where the kernel
// itself keeps time with the TSC (so it is invariant and in step across
// processors), the TSC is read instead and scaled to the monotonic clock:
// ns = ns0 + (tsc - tsc0) * mult / 2^32. The scale is measured over a short
// spin at first use, and measured again over ever longer spans (each new
// scale continues from where the old one stood, so time never jumps).
#include "platform/pc/clock.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace pc {

namespace {

uint64_t steady_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

#if defined(__x86_64__)
struct TscScale {
  std::atomic<uint64_t> tsc0{0}, ns0{0}, mult{0}, next_check{0};
};
constexpr int kScales = 48;
constexpr uint64_t kFirstSpanNs = 2'000'000;   // initial measurement
constexpr uint64_t kLongestSpanNs = 1'000'000'000'000;  // then every ~17 min
TscScale g_scales[kScales];
std::atomic<int> g_scale{-1};  // -1: not set up; -2: TSC not usable
std::mutex g_scale_mutex;
uint64_t g_first_tsc = 0, g_first_ns = 0;  // under g_scale_mutex
uint64_t g_span_ns = 0;
int g_used = 0;

bool kernel_uses_tsc() {
  FILE* f = std::fopen("/sys/devices/system/clocksource/clocksource0/current_clocksource", "r");
  if (!f) return false;
  char name[32] = {};
  bool tsc = std::fgets(name, sizeof name, f) && std::strncmp(name, "tsc", 3) == 0 &&
             (name[3] == '\n' || name[3] == 0);
  std::fclose(f);
  return tsc;
}

uint64_t scaled(const TscScale& s, uint64_t tsc) {
  uint64_t d = tsc - s.tsc0.load(std::memory_order_relaxed);
  unsigned __int128 p = (unsigned __int128)d * s.mult.load(std::memory_order_relaxed);
  return s.ns0.load(std::memory_order_relaxed) + uint64_t(p >> 32);
}

// Publishes a scale measured from the first reading to (tsc, ns), anchored
// at the time the current scale gives for `tsc`. Under g_scale_mutex.
void publish_scale(uint64_t tsc, uint64_t ns, uint64_t anchor_ns) {
  if (g_used == kScales) return;
  TscScale& s = g_scales[g_used];
  uint64_t mult = uint64_t(((unsigned __int128)(ns - g_first_ns) << 32) / (tsc - g_first_tsc));
  g_span_ns = g_span_ns * 10 > kLongestSpanNs ? kLongestSpanNs : g_span_ns * 10;
  uint64_t span_tsc = uint64_t(((unsigned __int128)g_span_ns << 32) / (mult ? mult : 1));
  s.tsc0.store(tsc, std::memory_order_relaxed);
  s.ns0.store(anchor_ns, std::memory_order_relaxed);
  s.mult.store(mult, std::memory_order_relaxed);
  s.next_check.store(g_used + 1 == kScales ? UINT64_MAX : tsc + span_tsc, std::memory_order_relaxed);
  g_scale.store(g_used++, std::memory_order_release);
}

void set_up_tsc() {
  std::lock_guard<std::mutex> lock(g_scale_mutex);
  if (g_scale.load(std::memory_order_relaxed) != -1) return;
  if (!kernel_uses_tsc()) {
    g_scale.store(-2, std::memory_order_release);
    return;
  }
  g_first_ns = steady_ns();
  g_first_tsc = __builtin_ia32_rdtsc();
  uint64_t ns;
  do ns = steady_ns();
  while (ns - g_first_ns < kFirstSpanNs);
  uint64_t tsc = __builtin_ia32_rdtsc();
  g_span_ns = kFirstSpanNs * 5;  // next measurement after ~0.1 s
  publish_scale(tsc, ns, ns);
}

void rescale(int current, uint64_t tsc) {
  std::unique_lock<std::mutex> lock(g_scale_mutex, std::try_to_lock);
  if (!lock.owns_lock() || g_scale.load(std::memory_order_relaxed) != current) return;
  uint64_t ns = steady_ns();
  tsc = __builtin_ia32_rdtsc();
  publish_scale(tsc, ns, scaled(g_scales[current], tsc));
}
#endif

}  // namespace

uint64_t monotonic_ns() {
#if defined(__x86_64__)
  int i = g_scale.load(std::memory_order_acquire);
  if (i >= 0) {
    uint64_t tsc = __builtin_ia32_rdtsc();
    const TscScale& s = g_scales[i];
    if (tsc >= s.next_check.load(std::memory_order_relaxed)) rescale(i, tsc);
    return scaled(s, tsc);
  }
  if (i == -1) {
    set_up_tsc();
    return monotonic_ns();
  }
#endif
  return steady_ns();
}

namespace {
std::atomic<ClockSource> g_source{nullptr};
}

uint64_t clock_ns() {
  if (ClockSource source = g_source.load(std::memory_order_relaxed)) [[unlikely]]
    return source();
  return monotonic_ns();
}

void set_clock_source(ClockSource source) { g_source.store(source); }

}  // namespace pc

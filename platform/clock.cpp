#include "platform/clock.h"

#include <time.h>

#include <atomic>

namespace pc {
namespace {
std::atomic<ClockSource> g_source{nullptr};
}

uint64_t clock_ns() {
  if (ClockSource source = g_source.load(std::memory_order_relaxed)) [[unlikely]]
    return source();
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void set_clock_source(ClockSource source) { g_source.store(source); }

}  // namespace pc

/*
 * Reads the time through one atomic pointer, loaded on each call; null, its initial value, selects
 * the monotonic clock.
 */
#include "platform/clock.h"

#include <atomic>

#include "platform/pc/clock.h"

namespace pc {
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

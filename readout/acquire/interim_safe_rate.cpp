/*
 * Derives a step rate from an axis's longest sampling gap: 100000 ns gives 1e9 / 200000 = 5000
 * steps per second.
 */
#include "readout/acquire/interim_safe_rate.h"

#include "platform/pc/health.h"

double interim_safe_step_rate(int axis) {
  if (axis < 0 || axis > 2) return 0;
  const uint64_t away = pc::sampling_health.axis[axis].longest_gap_ns.load(std::memory_order_relaxed);
  return away == 0 ? 0 : 1e9 / (2.0 * static_cast<double>(away));
}

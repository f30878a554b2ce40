/*
 * Filters the data lines independently, one bit per line in passed and pending. filter_changed
 * starts, cancels or completes holds by comparing a read with the pins passed on, and filter_due
 * finds the earliest hold to end. filter_restart sets the pins that later reads are compared with.
 */
#include "readout/acquire/glitch_filter.h"

GlitchFilter glitch_filter;

uint8_t filter_changed(uint8_t raw, uint64_t now) {
  GlitchFilter& f = glitch_filter;
  const unsigned differ = raw ^ f.passed;
  // Back at the passed level before the hold ended: a glitch.
  for (unsigned undone = f.pending & ~differ; undone != 0; undone &= undone - 1)
    ++f.glitches[__builtin_ctz(undone)];
  // A new level starts its hold at this read.
  for (unsigned fresh = differ & ~f.pending; fresh != 0; fresh &= fresh - 1)
    f.since[__builtin_ctz(fresh)] = now;
  unsigned held = 0;
  for (unsigned d = differ; d != 0; d &= d - 1) {
    const int line = __builtin_ctz(d);
    if (now - f.since[line] >= f.hold_ns) held |= 1u << line;
  }
  // The XOR flips just the lines whose hold has ended: passed 0x01 with held 0x03 becomes 0x02.
  f.passed = static_cast<uint8_t>(f.passed ^ held);
  f.pending = static_cast<uint8_t>(differ & ~held);
  return f.passed;
}

uint64_t filter_due() {
  const GlitchFilter& f = glitch_filter;
  uint64_t due = 0;
  for (unsigned p = f.pending; p != 0; p &= p - 1) {
    const uint64_t at = f.since[__builtin_ctz(p)] + f.hold_ns;
    // Zero means no time found yet, so the first pending line sets it.
    if (due == 0 || at < due) due = at;
  }
  return due;
}

void filter_restart(uint64_t hold_ns, uint8_t raw) {
  GlitchFilter& f = glitch_filter;
  f.hold_ns = hold_ns;
  f.passed = raw;
  f.pending = 0;
}

uint64_t line_glitches(int line) { return line >= 0 && line < 8 ? glitch_filter.glitches[line] : 0; }

uint64_t glitches_total() {
  uint64_t sum = 0;
  for (uint64_t g : glitch_filter.glitches) sum += g;
  return sum;
}

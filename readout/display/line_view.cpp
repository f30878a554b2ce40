/*
 * One look at the samplers' counts is copied under a held-off handler, and the other functions
 * turn such copies into levels, rates and words. Lines are numbered with the data lines first and
 * the status lines after them, and axes from 0, while the axis settings count from 1. The safe
 * speed text reads those settings as they stand at the call, not from a snapshot.
 */
#include "readout/display/line_view.h"

#include <cmath>
#include <cstdio>

#include "platform/pc/clock.h"
#include "platform/pc/health.h"
#include "readout/acquire/interim_safe_rate.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/number_text.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

LineSnapshot take_line_snapshot() {
  LineSnapshot s;
  HandlerHeldOff off;
  // The clock is read with the handler already held off, so that the time belongs to these counts;
  // per_second divides by the difference of two such times.
  s.at_ns = pc::clock_ns();
  s.counts = line_counts;
  for (int a = 0; a < 3; ++a) {
    s.phase[a] = axis_by_number(a + 1).counter.phase;
    for (int k = 0; k < kERiseKinds; ++k) s.rises[a][k] = e_ring.count[a][k];
  }
  s.samples = pc::sampling_health.samples.load(std::memory_order_relaxed);
  return s;
}

const char* line_name(int line) {
  static const char* const kNames[kPortLines] = {"D0",   "D1",   "D2",        "D3",     "D4",
                                                 "D5",   "D6",   "D7",        "nAck",   "Busy",
                                                 "Paper End", "Select", "nError"};
  return line >= 0 && line < kPortLines ? kNames[line] : "";
}

int line_pin(int line) {
  if (line >= 0 && line < kDataLines) return line + 2;
  static const int kStatusPins[kStatusLines] = {10, 11, 12, 13, 15};
  return line >= kDataLines && line < kPortLines ? kStatusPins[line - kDataLines] : 0;
}

std::string line_carries(int line, const AxisLines (&lines)[3], bool interrupt_mode) {
  if (line == kNAck && interrupt_mode) return "interrupt";
  if (line < kDataLines)
    for (int a = 0; a < 3; ++a) {
      if (lines[a].first == line) return std::string(1, "XYZ"[a]) + " A";
      if (lines[a].second == line) return std::string(1, "XYZ"[a]) + " B";
    }
  return "spare";
}

int line_level(const LineCounts& c, int line) {
  if (line < kDataLines) return c.last_raw >> line & 1;
  // Before the first status read the stored pins mean nothing, so the level is unknown rather than
  // 0.
  if (!c.status_primed) return -1;
  return c.status_pins >> kStatusBit[line - kDataLines] & 1;
}

double per_second(uint64_t now, uint64_t before, uint64_t now_ns, uint64_t before_ns) {
  // Looks in the wrong order or at the same instant give 0, which avoids a division by zero and a
  // wrapped unsigned difference.
  if (now_ns <= before_ns) return 0;
  // 50 edges in 500 ms make 100 a second.
  return static_cast<double>(now - before) * 1e9 / static_cast<double>(now_ns - before_ns);
}

double monitor_safe_step_rate(int axis) { return interim_safe_step_rate(axis); }

std::string safe_speed_text(int axis, double steps_per_second) {
  // Written as a negation so that a NaN also ends here.
  if (!(steps_per_second > 0)) return "-";
  const Axis a = axis_by_number(axis + 1);
  char text[32];
  if (a.rotary == 1) {
    if (a.counts_360 == 0) return "-";
    // 2000 steps a second at 2400 counts a turn give 50.0 rpm; the sign of the count is dropped.
    const double rpm = 60.0 * steps_per_second / std::fabs(static_cast<double>(a.counts_360));
    if (rpm >= 100) return grouped(std::llround(rpm)) + " rpm";
    std::snprintf(text, sizeof text, "%.1f rpm", rpm);
    return text;
  }
  const double speed = steps_per_second * std::fabs(static_cast<double>(a.unit));
  const bool mm = axis_base(axis + 1) == kBaseMm;
  // Not grouped, and fewer decimals as it grows: the cell holds ten
  // characters.
  const int decimals = speed >= 1000 ? 0 : mm || speed >= 10 ? 1 : 2;
  std::snprintf(text, sizeof text, "%.*f %s", decimals, speed, mm ? "mm/s" : "in/s");
  return text;
}

#include "readout/functions/speed_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/pc/clock.h"
#include "platform/screen/screen.h"
#include "readout/acquire/backlash.h"
#include "readout/display/readout_frame.h"
#include "readout/display/readout_model.h"
#include "readout/functions/inch_mm.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/units.h"

namespace {

constexpr int kLineCol = kValueCol;
constexpr int kLineWidth = 20;
constexpr long double kNsPerMinute = 60e9L;

// Travel since the window began, read with the handler held off: a linear
// axis's position, a rotary axis's steps and whole turns.
struct Travel {
  long double position;
  int16_t revolutions;
};

struct SpeedWatch {
  bool started;
  uint64_t since_ns;
  Travel since;
  long double per_minute;
  char shown[kLineWidth + 1];  // what the line holds; empty: to be written
  uint32_t frame;              // the frame it was written over
};

SpeedWatch watch[3];

Travel travel_now(const Axis& axis) {
  HandlerHeldOff off;
  return {axis.encoder, axis.revolutions};
}

// Units (or turns) moved between two readings of the axis.
long double moved(const Axis& axis, const Travel& from, const Travel& to) {
  if (axis.rotary != 1) return (to.position - from.position) * conversion_factor(axis.number);
  if (axis.counts_360 < 1) return 0;
  // The turns counter wraps in 16 bits; the difference is taken the same way.
  const int16_t turns = static_cast<int16_t>(to.revolutions - from.revolutions);
  return turns + (to.position - from.position) / static_cast<long double>(axis.counts_360);
}

void line_text(const Axis& axis, long double per_minute, char* text) {
  const double v = static_cast<double>(per_minute);
  if (axis.rotary == 1) {
    std::snprintf(text, kLineWidth + 1, "%.1f rpm", v);
  } else if (shown_unit(axis.number) == kBaseMm) {
    std::snprintf(text, kLineWidth + 1, "%.1f mm/min", v);
  } else {
    std::snprintf(text, kLineWidth + 1, "%.2f in/min", v);
  }
}

// A line on a row of the debug panel is not written while the panel is on
// (Z's falls on its first row); the views that draw the readout their own
// way still get it.
void write_line(int number, const char* text) {
  const int row = kAxisRow[number - 1] + 1;
  if (debug_panel != 1 || row < kDebugPanelTop || row > kDebugPanelBottom) {
    char field[kLineWidth + 1];
    std::snprintf(field, sizeof field, "%-*s", kLineWidth, text);
    pc::set_position(row, kLineCol);
    pc::out_text(field);
  }
  model_speed(number, text);
}

// Answers whether the line was written.
bool step_axis(int number, uint64_t now) {
  const Axis axis = axis_by_number(number);
  SpeedWatch& w = watch[number - 1];
  const Travel here = travel_now(axis);
  if (!w.started) {
    w = SpeedWatch{};
    w.started = true;
    w.since_ns = now;
    w.since = here;
  } else if (now - w.since_ns >= kSpeedWindowNs) {
    w.per_minute = std::fabs(moved(axis, w.since, here)) * kNsPerMinute / static_cast<long double>(now - w.since_ns);
    w.since_ns = now;
    w.since = here;
  }
  // A frame drawn since blanked the line.
  if (w.frame != readout_frames_drawn()) {
    w.frame = readout_frames_drawn();
    w.shown[0] = 0;
  }
  char text[kLineWidth + 1];
  line_text(axis, w.per_minute, text);
  if (std::strcmp(text, w.shown) == 0) return false;
  write_line(number, text);
  std::memcpy(w.shown, text, sizeof w.shown);
  return true;
}

}  // namespace

void switch_speed_lines() {
  speed_lines = speed_lines == 1 ? 0 : 1;
  for (SpeedWatch& w : watch) w = SpeedWatch{};
}

void speed_lines_pass() {
  if (speed_lines != 1) return;
  const uint64_t now = pc::clock_ns();
  bool wrote = false;
  for (int number = 1; number <= 3; ++number) wrote = step_axis(number, now) || wrote;
  if (wrote) pc::out_flush();
}

long double axis_speed(int axis) { return watch[(axis >= 1 && axis <= 3 ? axis : 1) - 1].per_minute; }

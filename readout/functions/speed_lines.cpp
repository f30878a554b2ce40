#include "readout/functions/speed_lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/pc/clock.h"
#include "platform/screen/screen.h"
#include "readout/acquire/backlash.h"
#include "readout/display/readout_frame.h"
#include "readout/display/readout_model.h"
#include "readout/functions/feed_per_rev.h"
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
  char feed_shown[kFeedPerRevWidth + 1];  // the feed per revolution: empty while blank
  uint32_t frame;              // the frame it was written over
};

SpeedWatch watch[3];

Travel travel_now(const Axis& axis) {
  HandlerHeldOff off;
  // Position and turns are taken under one hold, so that both belong to the same moment; a turn
  // counted between the two reads would be off by a whole revolution.
  return {axis.encoder, axis.revolutions};
}

// Units (or turns) moved between two readings of the axis.
long double moved(const Axis& axis, const Travel& from, const Travel& to) {
  if (axis.rotary != 1) return (to.position - from.position) * conversion_factor(axis.number);
  // Without a count per turn there is nothing to divide by, and the axis reads as standing still.
  if (axis.counts_360 < 1) return 0;
  // The turns counter wraps in 16 bits; the difference is taken the same way.
  const int16_t turns = static_cast<int16_t>(to.revolutions - from.revolutions);
  // The steps start again with each turn, so their difference may be negative. With 4000 counts,
  // going from turn 2 at 3900 to turn 3 at 100 gives 1 - 3800 / 4000 = 0.05 turns.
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

// A row of the debug panel is not written while the panel is on (Z's
// speed row falls on its first row); the views that draw the readout their
// own way still get the line.
bool on_debug_panel(int row) { return debug_panel == 1 && row >= kDebugPanelTop && row <= kDebugPanelBottom; }

void write_line(int number, const char* text) {
  const int row = kAxisRow[number - 1] + 1;
  if (on_debug_panel(row)) return;
  char field[kLineWidth + 1];
  std::snprintf(field, sizeof field, "%-*s", kLineWidth, text);
  pc::set_position(row, kLineCol);
  pc::out_text(field);
}

// The feed per revolution, right-aligned to end at column 14 of the
// speed row (column 15 stays blank before the speed).
void write_feed(int number, const char* text) {
  const int row = kAxisRow[number - 1] + 1;
  if (on_debug_panel(row)) return;
  char field[kFeedPerRevWidth + 1];
  std::snprintf(field, sizeof field, "%*s", static_cast<int>(kFeedPerRevWidth), text);
  pc::set_position(row, 1);
  pc::out_text(field);
}

// The model's line: the speed, and the feed per revolution when shown.
void model_line(int number, const SpeedWatch& w) {
  char text[kLineWidth + kFeedPerRevWidth + 3];
  std::snprintf(text, sizeof text, "%s%s%s", w.shown, w.feed_shown[0] ? "  " : "", w.feed_shown);
  model_speed(number, text);
}

// A linear axis's feed per revolution while a spindle turns; empty
// otherwise.
void feed_text(const Axis& axis, long double per_minute, char (&text)[kFeedPerRevWidth + 1]) {
  text[0] = 0;
  const int spindle = spindle_axis();
  if (spindle == 0 || axis.rotary == 1) return;
  feed_per_rev_text(per_minute, watch[spindle - 1].per_minute, shown_unit(axis.number) == kBaseMm, text);
}

// The axis's window: a new speed once it has run its time.
void update_window(int number, uint64_t now) {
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
}

// Answers whether anything of the axis's speed row was written.
bool write_row(int number) {
  const Axis axis = axis_by_number(number);
  SpeedWatch& w = watch[number - 1];
  // A frame drawn since blanked the row.
  if (w.frame != readout_frames_drawn()) {
    w.frame = readout_frames_drawn();
    w.shown[0] = 0;
    w.feed_shown[0] = 0;
  }
  char text[kLineWidth + 1];
  line_text(axis, w.per_minute, text);
  char feed[kFeedPerRevWidth + 1];
  feed_text(axis, w.per_minute, feed);
  const bool line_changed = std::strcmp(text, w.shown) != 0;
  const bool feed_changed = std::strcmp(feed, w.feed_shown) != 0;
  if (!line_changed && !feed_changed) return false;
  if (line_changed) write_line(number, text);
  if (feed_changed) write_feed(number, feed);
  std::memcpy(w.shown, text, sizeof w.shown);
  std::memcpy(w.feed_shown, feed, sizeof w.feed_shown);
  model_line(number, w);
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
  // Every window first: a feed per revolution takes the spindle's speed
  // over the same time as the feed.
  for (int number = 1; number <= 3; ++number) update_window(number, now);
  for (int number = 1; number <= 3; ++number) wrote = write_row(number) || wrote;
  if (wrote) pc::out_flush();
}

// Any number outside 1 to 3 answers with the first axis's speed, which keeps the index inside the
// array.
long double axis_speed(int axis) { return watch[(axis >= 1 && axis <= 3 ? axis : 1) - 1].per_minute; }

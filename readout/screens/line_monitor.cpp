#include "readout/screens/line_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/file_reason.h"
#include "platform/pc/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/glitch_filter.h"
#include "readout/acquire/line_capture.h"
#include "readout/acquire/line_counts.h"
#include "readout/acquire/sampler.h"
#include "readout/display/line_hints.h"
#include "readout/display/line_view.h"
#include "readout/display/text_at.h"
#include "readout/display/wiring_finder.h"
#include "readout/functions/hole_pattern.h"
#include "readout/screens/e_log_page.h"
#include "readout/state/axes.h"
#include "readout/state/e_records.h"
#include "readout/state/functions_state.h"
#include "readout/state/number_text.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/wiring.h"
#include "readout/store/error_log.h"
#include "readout/store/state_keeper.h"
#include "readout/store/vantor_cfg.h"

namespace {

constexpr int kWidth = 80;
constexpr uint64_t kFrameNs = 100'000'000;  // ten redraws a second
constexpr int kHistory = 11;                // looks: one second back and the newest
constexpr int kFirstLineRow = 3;            // pins 2-9, then the status pins
constexpr int kLastERow = 16;
constexpr int kAxisHeadRow = 17, kFirstAxisRow = 18;
constexpr int kHintRow = 21, kHintRows = 4;
constexpr int kKeyRow = 25;

// The columns of the line table (first column, width; numbers end at the
// field's last column).
struct Field {
  int col, width;
};
constexpr Field kPin{1, 3}, kLine{5, 9}, kCarries{15, 9}, kLevel{24, 3}, kEdgesPerSecond{28, 10},
    kEdges{39, 13}, kHighMin{53, 9}, kLowMin{63, 9};
constexpr Field kPhase{6, 5}, kSteps{12, 10}, kPeak{23, 10}, kJumps{34, 8}, kGaps{43, 6}, kRate{50, 6},
    kStart{57, 6}, kMerged{64, 6}, kSafe{71, 10};

// What the screen shows now, so that only cells that change are written.
std::vector<std::string> g_shown;

// Kept for the run: findings count from this look (`c` moves it), and each
// axis's peak steps a second.
LineSnapshot g_base{};
double g_peak[3] = {};

std::string fit(const std::string& text, int width, bool right) {
  const size_t w = static_cast<size_t>(width);
  if (text.size() >= w) return text.substr(0, w);
  const std::string pad(w - text.size(), ' ');
  return right ? pad + text : text + pad;
}

// Writes `text` into a field when it differs from what the field shows.
void put(int row, Field f, const std::string& text, bool right, int colour = pc::kLightGrey,
         int background = pc::kBlack) {
  const std::string cell = fit(text, f.width, right);
  std::string& was = g_shown[static_cast<size_t>(row * kWidth + f.col)];
  if (was == cell) return;
  was = cell;
  pc::text_background(background);
  pc::text_color(colour);
  write_at(row, f.col, cell.c_str());
}

void draw_frame() {
  g_shown.assign(26 * kWidth + kWidth, std::string("\x01"));  // nothing matches: all written
  pc::hide_cursor();
  pc::set_video_mode(pc::VideoMode::text80);
  pc::hide_cursor();
  pc::text_background(pc::kBlack);
  pc::clear_window();
  pc::text_background(pc::kRed);
  pc::text_color(pc::kYellow);
  blank(1, 1, kWidth);
  write_at(1, 2, "LINE MONITOR");
  pc::text_background(pc::kBlack);
  pc::text_color(pc::kWhite);
  write_at(2, 1, "Pin Line      Carries  Lvl    Edges/s         Edges  High min   Low min");
  write_at(kAxisHeadRow, 1, "Axis Phase    Steps/s     Peak/s    Jumps   Gaps   Rate  Start Merged       Safe");
  write_at(kKeyRow, 1, "Esc back  g Find the scales  l E log  c clear hints  r record");
  pc::text_color(pc::kLightGrey);
  for (int line = 0; line < kPortLines; ++line) {
    const int row = kFirstLineRow + line;
    write_at(row, kPin.col, fit(std::to_string(line_pin(line)), kPin.width, true).c_str());
    write_at(row, kLine.col, line_name(line));
  }
  for (int a = 0; a < 3; ++a) write_at(kFirstAxisRow + a, 1, std::string(1, "XYZ"[a]).c_str());
}

// The looks of the last second, oldest first.
struct History {
  LineSnapshot look[kHistory];
  int count = 0;
  void add(const LineSnapshot& s) {
    if (count == kHistory) {
      std::move(look + 1, look + kHistory, look);
      --count;
    }
    look[count++] = s;
  }
  const LineSnapshot& newest() const { return look[count - 1]; }
  const LineSnapshot& oldest() const { return look[0]; }
  const LineSnapshot& before_newest() const { return look[count >= 2 ? count - 2 : 0]; }
};

uint64_t steps_of(const AxisSteps& s) { return s.changes - s.jumps; }

void draw_title(const History& h) {
  const double rate = per_second(h.newest().samples, h.oldest().samples, h.newest().at_ns, h.oldest().at_ns);
  const std::string text = irq_on == 1 ? "interrupt  " + grouped(std::llround(rate)) + " runs/s"
                                       : "polling  " + grouped(std::llround(rate)) + " reads/s";
  put(1, {46, 34}, text, true, pc::kYellow, pc::kRed);
}

// The title row's middle: the capture (running, or how the last one
// ended), else the glitches the filter took out, while it is on.
void draw_capture_and_glitches(const std::string& said) {
  std::string text = !said.empty() ? said : capture_state_text();
  if (text.empty() && filter_us > 0) {
    uint64_t glitches = 0;
    for (int line = 0; line < 8; ++line) glitches += line_glitches(line);
    text = "glitches " + grouped(static_cast<int64_t>(glitches));
  }
  put(1, {16, 29}, text, false, pc::kYellow, pc::kRed);
}

void draw_lines(const History& h) {
  const LineSnapshot &now = h.newest(), &ago = h.oldest();
  for (int line = 0; line < kPortLines; ++line) {
    const int row = kFirstLineRow + line;
    const LineCount& c = now.counts.line[line];
    const int level = line_level(now.counts, line);
    put(row, kCarries, line_carries(line, axis_lines, irq_on == 1), false);
    put(row, kLevel, level < 0 ? "-" : std::to_string(level), true);
    put(row, kEdgesPerSecond,
        grouped(std::llround(per_second(c.edges, ago.counts.line[line].edges, now.at_ns, ago.at_ns))), true);
    put(row, kEdges, grouped(static_cast<int64_t>(c.edges)), true);
    put(row, kHighMin, duration_text(c.shortest[1]), true);
    put(row, kLowMin, duration_text(c.shortest[0]), true);
  }
}

void draw_last_e() {
  const auto& lines = error_log_lines();
  const std::string& failure = error_log_failure();
  if (!failure.empty()) {
    put(kLastERow, {1, kWidth}, failure, false, pc::kLightRed);
    return;
  }
  const std::string text = lines.empty() ? "No E since start"
                                         : "Last E: " + lines.front().time_of_day + "  " + lines.front().what;
  put(kLastERow, {1, 66}, text, false);
  put(kLastERow, {67, 14}, "(l: the log)", true);
}

void draw_axes(const History& h) {
  const LineSnapshot &now = h.newest(), &ago = h.oldest(), &last = h.before_newest();
  for (int a = 0; a < 3; ++a) {
    const int row = kFirstAxisRow + a;
    const AxisSteps& s = now.counts.axis[a];
    const double window = per_second(steps_of(s), steps_of(last.counts.axis[a]), now.at_ns, last.at_ns);
    g_peak[a] = std::max(g_peak[a], window);
    const auto rises = [&](ERise k) { return grouped(static_cast<int64_t>(now.rises[a][static_cast<int>(k)])); };
    put(row, kPhase, std::to_string(now.phase[a] & 3), false);
    put(row, kSteps, grouped(std::llround(per_second(steps_of(s), steps_of(ago.counts.axis[a]), now.at_ns, ago.at_ns))), true);
    put(row, kPeak, grouped(std::llround(g_peak[a])), true);
    put(row, kJumps, rises(ERise::jump), true);
    put(row, kGaps, rises(ERise::gap), true);
    put(row, kRate, rises(ERise::rate), true);
    put(row, kStart, rises(ERise::start), true);
    put(row, kMerged, rises(ERise::merged), true);
    put(row, kSafe, safe_speed_text(a, monitor_safe_step_rate(a)), true);
  }
}

void draw_rows(const std::vector<std::string>& rows) {
  for (int i = 0; i < kHintRows; ++i)
    put(kHintRow + i, {1, kWidth}, i < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(i)] : "", false,
        pc::kYellow);
}

// `text` broken at spaces into rows of the screen's width; the rows after
// the first are indented.
std::vector<std::string> wrapped(const std::string& text) {
  std::vector<std::string> rows;
  std::string rest = text;
  const std::string indent = "   ";
  while (rest.size() > static_cast<size_t>(kWidth)) {
    size_t cut = rest.rfind(' ', kWidth);
    if (cut == std::string::npos || cut <= indent.size()) cut = kWidth;
    rows.push_back(rest.substr(0, cut));
    rest = indent + rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
  }
  rows.push_back(rest);
  return rows;
}

// One finding after the other, each whole; those that do not fit are
// counted at the end of the last row.
void draw_hints(const History& h) {
  const std::vector<std::string> hints =
      line_hints({g_base, h.newest(), h.oldest(), axis_lines, irq_on == 1});
  std::vector<std::string> rows;
  size_t shown = 0;
  for (; shown < hints.size(); ++shown) {
    const std::vector<std::string> more = wrapped(hints[shown]);
    if (rows.size() + more.size() > static_cast<size_t>(kHintRows)) break;
    rows.insert(rows.end(), more.begin(), more.end());
  }
  if (shown < hints.size()) {
    const std::string more = " (+" + std::to_string(hints.size() - shown) + " more)";
    if (rows.size() < static_cast<size_t>(kHintRows)) rows.push_back("");
    std::string& last = rows.back();
    last = last.substr(0, std::min(last.size(), kWidth - more.size())) + more;
  }
  draw_rows(rows);
}

// ---- the wiring guide ------------------------------------------------------

struct Guide {
  bool on = false;
  WiringFinder finder;
  std::string outcome;  // row 24 once stored
};

void directions_now(int16_t (&out)[3]) {
  for (int a = 0; a < 3; ++a) out[a] = axis_by_number(a + 1).counter.direction;
}

void apply(const ProbeRequest& r) {
  if (!r.change) return;
  HandlerHeldOff off;
  if (r.first < 0) probe_off();
  else probe_lines(r.first, r.second);
}

void draw_guide(const Guide& g) {
  int16_t directions[3];
  directions_now(directions);
  std::vector<std::string> rows(4);
  rows[0] = "Find the scales: " + finder_prompt(g.finder);
  rows[1] = g.finder.live;
  rows[2] = g.finder.said;
  if (g.finder.step == FinderStep::offer) {
    rows[0] = "Find the scales: done";
    rows[1].clear();
    rows[3] = g.outcome.empty() ? finder_offer(g.finder, axis_lines, directions) : g.outcome;
  }
  draw_rows(rows);
}

// The master mode screen's steps for a reversed count direction.
void reverse(const Axis& axis) {
  flip_direction(axis.number, axis.counter.direction == 0 ? 1 : 0, true);
  axis.backlash.value = -axis.backlash.value;
  axis.backlash.direction_flipped = 1;
  axis.backlash.tension = axis.backlash.tension == 0 ? 1 : 0;
}

// "y" to the offer: the lines into the table, the samplers seated on them,
// directions reversed where found so, and vantor.cfg written at once.
std::string store(const WiringFinder& f) {
  int16_t directions[3];
  directions_now(directions);
  AxisLines after[3];
  finder_assignment(f, axis_lines, after);
  bool x_or_y = false;
  {
    HandlerHeldOff off;
    for (int a = 0; a < 3; ++a) {
      if (after[a] == axis_lines[a]) continue;
      axis_lines[a] = after[a];
      // Counted on other lines until now: the position may be wrong.
      const Axis axis = axis_by_number(a + 1);
      axis.counter.errors = static_cast<int32_t>(static_cast<uint32_t>(axis.counter.errors) + 1u);
      axis.counter.error_flag = 1;
      axis.counter.errors_changed = 1;
      note_e(a, ERise::lines, axis.encoder, axis.counter.errors, pc::clock_ns(), irq_on == 0);
      x_or_y = x_or_y || a < 2;
    }
    build_line_map();
    reseat_samplers();
  }
  for (int a = 0; a < 3; ++a) {
    const AxisFound& r = f.result[a];
    if (!r.found || !r.direction_known || (r.direction == 1) == (directions[a] == 1)) continue;
    reverse(axis_by_number(a + 1));
    x_or_y = x_or_y || a < 2;
  }
  // A hole pattern's positions were taken on the old count.
  if (x_or_y && pattern_running()) end_pattern();
  int error = 0;
  if (save_vantor_cfg(&error)) return "Stored in vantor.cfg (directions go to encode.cfg at exit)";
  return "Cannot write VANTOR.CFG " + pc::file_reason(kVantorCfgName, {pc::current_folder()}, error);
}

// A key while the guide runs. Answers false when the guide is over.
bool guide_key(Guide& g, int key, const LineSnapshot& now) {
  int16_t directions[3];
  directions_now(directions);
  if (g.finder.step == FinderStep::offer) {
    if (!g.outcome.empty()) return false;  // the outcome was read: any key ends
    const std::string offer = finder_offer(g.finder, axis_lines, directions);
    if (key == 'y' && offer.size() > 4 && offer.substr(offer.size() - 4) == " y/n") {
      g.outcome = store(g.finder);
      return true;
    }
    apply({true, -1, -1});
    return false;
  }
  if (key == pc::kKeyEsc) apply(finder_skip(g.finder, now, directions));
  return true;
}

// ---- the screen's pass -------------------------------------------------------

// Waits for the next frame with counting going on: the polling step runs
// until then (a quiet port does not end it), or the handler counts while
// the main flow sleeps. Answers whether a key is waiting.
bool wait_for_frame(uint64_t due) {
  keep_state_tick();
  error_log_tick();
  if (irq_on == 0) return !poll_until(time_display, due) || pc::key_waiting();
  const uint64_t now = pc::clock_ns();
  return pc::await_key(due > now ? due - now : 0);
}

int read_key() {
  const int key = pc::read_key();
  return key == 0 ? pc::read_key() : key;
}

}  // namespace

void line_monitor() {
  {
    HandlerHeldOff off;
    watch_status_lines = 1;
    line_counts.status_primed = false;
    line_counts.status_low_seen = 0;
  }
  draw_frame();
  History history;
  history.add(take_line_snapshot());
  Guide guide;
  uint64_t due = pc::clock_ns();
  std::string said;  // what the capture key did, shown for 2 s
  uint64_t said_until = 0;
  for (;;) {
    const LineSnapshot now = take_line_snapshot();
    history.add(now);
    if (!said.empty() && now.at_ns >= said_until) said.clear();
    draw_title(history);
    draw_capture_and_glitches(said);
    draw_lines(history);
    draw_last_e();
    draw_axes(history);
    if (guide.on) {
      int16_t directions[3];
      directions_now(directions);
      apply(finder_look(guide.finder, now, directions));
      draw_guide(guide);
    } else {
      draw_hints(history);
    }
    due += kFrameNs;
    const uint64_t clock = pc::clock_ns();
    if (due < clock) due = clock;
    if (!wait_for_frame(due)) continue;
    const int key = read_key();
    if (guide.on) {
      guide.on = guide_key(guide, key, now);
      continue;
    }
    if (key == pc::kKeyEsc) break;
    if (key == 'g') {
      guide = Guide{};
      guide.on = true;
      finder_start(guide.finder, take_line_snapshot());
    } else if (key == 'l') {
      e_log_page();
      draw_frame();
    } else if (key == 'r') {
      said = toggle_capture();
      said_until = now.at_ns + 2'000'000'000;
    } else if (key == 'c') {
      g_base = take_line_snapshot();
      HandlerHeldOff off;
      line_counts.status_low_seen = 0;
    }
  }
  HandlerHeldOff off;
  watch_status_lines = 0;
  probe_off();
}

void line_monitor_reset() {
  g_base = LineSnapshot{};
  for (double& p : g_peak) p = 0;
}

/*
 * Turns the records the samplers leave in a ring into dated lines of text, for the log file and
 * for a short list kept in memory. Each look first learns how the last append went, then empties
 * the ring with the handler held off, formats the copies and hands the gathered text to the
 * writer. The steps share their state in `g`: text waiting for the writer, the newest lines, the
 * folds and the last failure. Records past the limit for one second are counted in folds and told
 * later in one line per axis and kind. error_log_begin must come first, since ticks and the
 * shutdown do nothing until it has run.
 */
#include "readout/store/error_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/os/file_reason.h"
#include "platform/os/files.h"
#include "platform/os/notices.h"
#include "platform/os/replace_later.h"
#include "platform/os/version.h"
#include "platform/pc/clock.h"
#include "readout/state/axes.h"
#include "readout/state/number_text.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

constexpr uint64_t kLookNs = 20'000'000;  // the ring is looked at this often
constexpr const char* kAxisNames = "XYZ";

// Records of one axis and kind that came after the second's limit was used up: their number, and
// the newest one, whose position and E the summary line quotes.
struct Fold {
  uint64_t count = 0;
  ERecord last{};
  int64_t wall_ms = 0;
};

struct Log {
  bool begun = false;
  bool started_line = false;  // the run's first line is written
  uint64_t last_look = 0;
  // -1 makes the first record open a new second.
  int64_t second = -1;  // the wall-clock second of the last lines
  int lines_this_second = 0;
  Fold folds[3][kERiseKinds];
  std::deque<ErrorLogLine> shown;
  std::string waiting;      // text for the writer not yet handed over
  uint64_t lost_lines = 0;  // lines the writer could not take
  // The writer's `done` value at the last check; an equal value means there is nothing new to
  // judge.
  uint64_t outcome_seen = 0;
  // Set at the first failed write and not cleared by a later success, so the notices come once a
  // run.
  bool told = false;
  std::string failure;
  std::string notices_waiting;
};
Log g;

// Board-clock time `at_ns` as milliseconds of wall-clock time.
int64_t wall_ms(uint64_t at_ns) {
  const auto now = std::chrono::system_clock::now();
  const uint64_t clock = pc::clock_ns();
  // A time ahead of the clock counts as now, because the unsigned difference would otherwise wrap
  // to a huge age.
  const uint64_t ago = clock > at_ns ? clock - at_ns : 0;
  const auto then = now - std::chrono::nanoseconds(static_cast<int64_t>(ago));
  return std::chrono::duration_cast<std::chrono::milliseconds>(then.time_since_epoch()).count();
}

// "2025-05-01 14:03:22.418" and its time of day.
void stamp(int64_t ms, std::string& date_time, std::string& time_of_day) {
  // The whole seconds go through local time and the remainder is appended: 1500 ms gives second 1
  // and ".500".
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (const std::tm* t = std::localtime(&seconds)) local = *t;
  char day[16], time[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  std::strftime(time, sizeof time, "%H:%M:%S", &local);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03d", static_cast<int>(ms % 1000));
  time_of_day = std::string(time) + millis;
  date_time = std::string(day) + " " + time_of_day;
}

std::string position_text(const ERecord& r) {
  // Records number the axes from 0, axis_by_number from 1. The decimals are those set when the
  // line is formatted, and a setting outside 0 to 6 falls back to 4.
  int decimals = axis_by_number(r.axis + 1).counter.decimals;
  if (decimals < 0 || decimals > 6) decimals = 4;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(r.position));
  return text;
}

const char* how(const ERecord& r) { return r.polling ? " (polling)" : " (interrupt)"; }

// What several records of one kind are called.
const char* plural(ERise kind) {
  switch (kind) {
    case ERise::jump: return "jumps";
    case ERise::broken: return "changes not judged";
    case ERise::gap: return "gaps while moving";
    case ERise::rate: return "steps at reads in a row";
    case ERise::start: return "starts a gap could hide";
    case ERise::merged: return "merged edges";
    case ERise::stale: return "stale positions";
    case ERise::lines: return "reassignments";
  }
  // Reached by a kind that the switch does not name.
  return "rises";
}

void show(const std::string& date_time, const std::string& time_of_day, const std::string& what) {
  const std::string line = date_time + "  " + what;
  g.waiting += line + "\n";
  // Newest at the front, so the line dropped at the back is the oldest.
  g.shown.push_front({time_of_day, line, what});
  if (g.shown.size() > kErrorLogShown) g.shown.pop_back();
}

// With `shown` false the line goes to the file's text but not to the list for the monitor. Lines
// written here are not counted against the second's limit; take_record does that for single
// records.
void write_line(int64_t ms, const std::string& what, bool shown = true) {
  std::string date_time, time_of_day;
  stamp(ms, date_time, time_of_day);
  if (shown) {
    show(date_time, time_of_day, what);
  } else {
    g.waiting += date_time + "  " + what + "\n";
  }
}

std::string record_what(const ERecord& r) {
  return std::string(1, kAxisNames[r.axis % 3]) + "  " + rise_words(r) + ", at " + position_text(r) +
         ", E " + std::to_string(r.errors);
}

void flush_folds() {
  for (int a = 0; a < 3; ++a)
    for (Fold& f : g.folds[a]) {
      // Each fold is emptied once told, so a later call cannot tell it twice.
      if (f.count == 0) continue;
      write_line(f.wall_ms, std::string(1, kAxisNames[a]) + "  " + grouped(static_cast<int64_t>(f.count)) +
                                " more " + plural(f.last.kind) + " in this second, the last at " +
                                position_text(f.last) + ", E " + std::to_string(f.last.errors));
      f = Fold{};
    }
}

// The first kMostLinesASecond records of a wall-clock second get a line each, the rest go into
// folds. With the limit at 50, 60 X jumps in one second give 50 lines and then one that says "10
// more jumps".
void take_record(const ERecord& r) {
  const int64_t ms = wall_ms(r.at_ns);
  if (!g.started_line) {
    g.started_line = true;
    char what[96];
    // lpt_base is a signed 16-bit item. Going through uint16_t keeps a high address at four
    // digits: -17408 prints as BC00h, not FFFFBC00h.
    std::snprintf(what, sizeof what, "vantor %s started, port %Xh", pc::program_version(),
                  static_cast<unsigned>(static_cast<uint16_t>(lpt_base)));
    write_line(ms, what, false);
  }
  const int64_t second = ms / 1000;
  if (second != g.second) {
    // The folds still held belong to the second before, so they are told ahead of this record's
    // line.
    flush_folds();
    g.second = second;
    g.lines_this_second = 0;
  }
  if (g.lines_this_second < kMostLinesASecond) {
    ++g.lines_this_second;
    write_line(ms, record_what(r));
    return;
  }
  // The remainders keep both indexes inside the array whatever the record holds.
  Fold& f = g.folds[r.axis % 3][static_cast<int>(r.kind) % kERiseKinds];
  ++f.count;
  f.last = r;
  f.wall_ms = ms;
}

// A line for the person at the machine: standard error at once where it is
// seen, else kept for the shutdown.
void notice(const std::string& line) {
  if (pc::stderr_hidden()) {
    g.notices_waiting += line + "\n";
    return;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void check_outcome() {
  const pc::AppendOutcome o = pc::append_later_outcome();
  // Nothing has finished since the last check, so the failure text stays as it is.
  if (o.done == g.outcome_seen) return;
  g.outcome_seen = o.done;
  if (o.ok) {
    g.failure.clear();
    return;
  }
  g.failure = std::string(kErrorLogName) + " not written: " + pc::file_reason(kErrorLogName, {pc::current_folder()}, o.error);
  if (g.told) return;
  g.told = true;
  notice(std::string("vantor: cannot write ") + kErrorLogName + ": the rises of E are shown, not kept");
  notice(pc::file_reason(kErrorLogName, {pc::current_folder()}, o.error));
}

void hand_over() {
  // The note about lost lines goes in front of new text and waits until there is some.
  if (g.lost_lines != 0 && !g.waiting.empty()) {
    std::string date_time, time_of_day;
    stamp(wall_ms(pc::clock_ns()), date_time, time_of_day);
    g.waiting = date_time + "  " + grouped(static_cast<int64_t>(g.lost_lines)) +
                " lines of this log not written (the disk did not keep up)\n" + g.waiting;
  }
  if (g.waiting.empty()) return;
  uint64_t lines = 0;
  for (char c : g.waiting) lines += c == '\n';
  // The text is dropped whether or not the writer takes it, so it cannot pile up in memory. A
  // refusal adds its lines to the count that a later note reports.
  if (pc::append_later(kErrorLogName, g.waiting, kErrorLogLimit, kErrorLogOldName)) g.lost_lines = 0;
  else g.lost_lines += lines;
  g.waiting.clear();
}

// The records the samplers left, and what they could not leave.
void take_records(bool all_folds) {
  ERecord records[kERingSize];
  uint64_t count = 0, dropped = 0;
  {
    // Only the copying happens with the handler held off; the slow formatting comes after the
    // block. The local array has room as long as `written` is at most kERingSize ahead of `taken`.
    HandlerHeldOff off;
    for (; e_ring.taken != e_ring.written; ++e_ring.taken)
      records[count++] = e_ring.record[e_ring.taken % kERingSize];
    dropped = e_ring.dropped;
    e_ring.dropped = 0;
  }
  for (uint64_t i = 0; i < count; ++i) take_record(records[i]);
  if (dropped != 0)
    write_line(wall_ms(pc::clock_ns()), grouped(static_cast<int64_t>(dropped)) + " rises of E not recorded (too many at once)");
  // Folds are told once their second is over.
  if (all_folds || wall_ms(pc::clock_ns()) / 1000 != g.second) flush_folds();
}

}  // namespace

std::string rise_words(const ERecord& r) {
  const std::string t = duration_text(r.detail_ns);
  switch (r.kind) {
    case ERise::jump: return "jump: both lines changed at once";
    case ERise::broken: return "a change after a jump, not judged";
    case ERise::gap: return "gap of " + t + " while moving" + how(r);
    case ERise::rate: return "steps at two reads in a row, " + t + " apart" + how(r);
    case ERise::start: return "a start that a gap of " + t + " could hide" + how(r);
    case ERise::merged: return grouped(static_cast<int64_t>(r.edges)) + " edges merged over " + t + how(r);
    case ERise::stale: return "stale after a restore from vantor.state";
    case ERise::lines: return "lines reassigned: counted on other lines until now";
  }
  return "E rose";
}

void error_log_begin() {
  g = Log{};
  g.begun = true;
  pc::remove_stale_replacements(kErrorLogOldName);
}

void error_log_tick() {
  if (!g.begun) return;
  const uint64_t now = pc::clock_ns();
  // Returns early until 20 ms have passed since the last look, so frequent calls cost one clock
  // reading.
  if (now - g.last_look < kLookNs) return;
  g.last_look = now;
  check_outcome();
  take_records(false);
  hand_over();
}

std::string error_log_at_shutdown() {
  if (!g.begun) return "";
  // The order matters: the last records become text, the text goes to the writer, the writer
  // finishes, and only then can the outcome of that last append be read.
  take_records(true);
  hand_over();
  pc::replace_later_finish();
  check_outcome();
  // Later ticks do nothing from here on, while the shown lines and the failure text can still be
  // read.
  g.begun = false;
  std::string waiting;
  waiting.swap(g.notices_waiting);
  return waiting;
}

const std::deque<ErrorLogLine>& error_log_lines() { return g.shown; }

const std::string& error_log_failure() { return g.failure; }

void error_log_stop() {
  // The writer finishes before the state is reset.
  pc::replace_later_finish();
  g = Log{};
}

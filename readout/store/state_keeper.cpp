#include "readout/store/state_keeper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/os/file_reason.h"
#include "platform/os/notices.h"
#include "platform/os/replace_later.h"
#include "platform/os/shutdown.h"
#include "platform/pc/clock.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/kept_writes.h"
#include "readout/state/shared.h"

namespace {

constexpr uint64_t kLookNs = 20'000'000;       // the axes are looked at this often
constexpr uint64_t kIntervalNs = 500'000'000;  // writes at most this often; rest: no step for this long
constexpr uint64_t kFirstRetryNs = 1'000'000'000;
constexpr uint64_t kLongestRetryNs = 60'000'000'000;

// What the samplers change on a step (or a rejected sample).
struct Motion {
  long double position;
  int32_t errors;
  int16_t phase, lastphase, lastlastphase, revolutions;
  bool operator==(const Motion&) const = default;
};

struct Keeper {
  bool begun = false;
  uint64_t sequence = 0;
  bool current = false;  // the file holds what `g_was` holds (or will, once written)
  uint64_t last_look = 0, last_write = 0;
  Motion seen[3] = {};
  uint64_t moved_at[3] = {};
  bool moved[3] = {};
  uint64_t ticket = 0, ticket_checked = 0;
  uint64_t retry_at = 0, retry_delay = 0;
  std::string told;  // the notice last put on standard error
};
Keeper g;

Motion motion_of(const Axis& a) {
  return {a.encoder, a.counter.errors, a.counter.phase, a.counter.lastphase,
          a.counter.lastlastphase, a.revolutions};
}

// The handler's items, copied with it held off.
void take_motion(Motion (&out)[3]) {
  HandlerHeldOff off;
  for (int i = 0; i < 3; ++i) out[i] = motion_of(axis_by_number(i + 1));
}

void fill_axis(AxisKept& k, const Axis& a, const Motion& m) {
  k.position = m.position;
  k.revolutions = m.revolutions;
  k.errors = m.errors;
  k.phase = m.phase;
  k.lastphase = m.lastphase;
  k.lastlastphase = m.lastlastphase;
  k.lash_value = a.backlash.value;
  k.lash_tension = a.backlash.tension;
  k.lash_rightleft = a.backlash.rightleft;
  k.lash_history = a.history;
  k.unit = a.unit;
  k.direction = a.counter.direction;
  k.rotary = a.rotary;
  k.counts_360 = a.counts_360;
  k.at_rest = 1;
}

KeptState state_from(const Motion (&m)[3]) {
  KeptState s{};
  s.mode = mode;
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 3; ++a) s.mode_zero[i][a] = mode_zero[i][a];
  for (int i = 0; i < 3; ++i) {
    fill_axis(s.axis[i], axis_by_number(i + 1), m[i]);
    for (int set = 0; set < 5; ++set) s.axis[i].error_base[set] = error_base[set][i];
    s.axis[i].referenced = referenced[i];
  }
  s.active_tool = active_tool;
  s.pattern_kind = hole_pattern.kind;
  s.hole = hole_pattern.hole;
  s.circle = hole_pattern.circle;
  s.line = hole_pattern.line;
  s.grid = hole_pattern.grid;
  s.arc = hole_pattern.arc;
  return s;
}

std::string clock_time(int64_t at) {
  const std::time_t t = static_cast<std::time_t>(at);
  std::tm local{};
  char text[16] = "?";
  if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// What the person at the machine is told of the writes as they stand: ""
// while none ever failed.
std::string writes_notice() {
  const KeptWrites& w = kept_writes;
  if (w.failed_at == 0) return "";
  const std::string reason = pc::file_reason(kStateFileName, {pc::current_folder()}, w.error) + "\n";
  const std::string line =
      w.failing == 1 ? std::string("vantor: cannot write ") + kStateFileName +
                           ": the positions are not kept across a restart until a write succeeds"
                     : std::string("vantor: ") + kStateFileName + " could not be written from " +
                           clock_time(w.failed_at) + " to " + clock_time(w.recovered_at) +
                           "; it is written again, and the positions are kept";
  return pc::fit_width(line, pc::kReasonWidth) + "\n" + reason;
}

// Standard error at once where it is seen; while the screen covers it, the
// screen and the title tell instead (display/kept_notice.h), and the
// shutdown tells the last state.
void tell() {
  if (pc::stderr_hidden()) return;
  g.told = writes_notice();
  std::fputs(g.told.c_str(), stderr);
  std::fflush(stderr);
}

void failed(int error) {
  kept_writes.error = error;
  if (kept_writes.failing == 1) return;
  kept_writes.failing = 1;
  kept_writes.failed_at = static_cast<int64_t>(std::time(nullptr));
  tell();
}

void written_again() {
  if (kept_writes.failing != 1) return;
  kept_writes.failing = 0;
  kept_writes.recovered_at = static_cast<int64_t>(std::time(nullptr));
  tell();
}

// The outcome of writes finished since the last look: a failure waits
// longer before each new try.
void check_outcome(uint64_t now) {
  const pc::ReplaceOutcome o = pc::replace_later_outcome();
  if (o.ticket == g.ticket_checked) return;
  g.ticket_checked = o.ticket;
  if (o.ok) {
    if (o.ticket == g.ticket) g.retry_delay = 0;
    written_again();
    return;
  }
  failed(o.error);
  g.retry_delay = g.retry_delay == 0 ? kFirstRetryNs : g.retry_delay * 2;
  if (g.retry_delay > kLongestRetryNs) g.retry_delay = kLongestRetryNs;
  g.retry_at = now + g.retry_delay;
  g.current = false;  // written again at the next try, changed or not
}

// Set by hand since the last write: a position, a reference, the set.
bool set_by_hand(const KeptState& s, const KeptState& was) {
  if (position_set_by_hand == 1 || s.mode != was.mode) return true;
  for (int i = 0; i < 4; ++i)
    for (int a = 0; a < 3; ++a)
      if (s.mode_zero[i][a] != was.mode_zero[i][a]) return true;
  return false;
}

void hand_over(KeptState s, uint64_t now) {
  g.current = true;
  s.sequence = ++g.sequence;
  s.saved_at = static_cast<int64_t>(std::time(nullptr));
  g.ticket = pc::replace_later(kStateFileName, state_text(s));
  g.last_write = now;
}

KeptState g_was;  // the state last handed over

}  // namespace

KeptState current_state() {
  Motion m[3];
  take_motion(m);
  return state_from(m);
}

void keep_state_begin(uint64_t sequence) {
  g = Keeper{};
  kept_writes = {};
  g.begun = true;
  g.sequence = sequence;
  take_motion(g.seen);
  g_was = state_from(g.seen);
  g.current = true;
  position_set_by_hand = 0;
  pc::replace_later_start();  // here, not at the first write, which comes as an axis starts
}

void keep_state_tick() {
  if (!g.begun) return;
  const uint64_t now = pc::clock_ns();
  const bool by_hand_flag = position_set_by_hand == 1;
  if (now - g.last_look < kLookNs && !by_hand_flag) return;
  g.last_look = now;
  check_outcome(now);
  Motion m[3];
  take_motion(m);
  for (int i = 0; i < 3; ++i)
    if (!(m[i] == g.seen[i])) {
      g.seen[i] = m[i];
      g.moved_at[i] = now;
      g.moved[i] = true;
    }
  KeptState s = state_from(m);
  for (int i = 0; i < 3; ++i)
    s.axis[i].at_rest = !g.moved[i] || now - g.moved_at[i] >= kIntervalNs ? 1 : 0;
  const bool at_once = set_by_hand(s, g_was);
  position_set_by_hand = 0;
  if (g.retry_delay != 0 && now < g.retry_at) return;
  if (!at_once && now - g.last_write < kIntervalNs) return;
  if (g.current && same_state(s, g_was)) return;
  g_was = s;
  hand_over(s, now);
}

std::string keep_state_at_shutdown() {
  if (!g.begun) return "";
  pc::replace_later_finish();
  check_outcome(pc::clock_ns());
  KeptState s = current_state();
  s.sequence = ++g.sequence;
  s.saved_at = static_cast<int64_t>(std::time(nullptr));
  if (pc::replace_now(kStateFileName, state_text(s))) {
    written_again();
  } else {
    failed(errno);
  }
  g.begun = false;
  const std::string last = writes_notice();
  return last == g.told ? "" : last;
}

void keep_state_stop() {
  pc::replace_later_finish();
  g.begun = false;
  kept_writes = {};
}

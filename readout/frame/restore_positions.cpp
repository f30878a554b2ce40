#include "readout/functions/reference.h"
#include "readout/state/lines_state.h"
#include "readout/frame/restore_positions.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/lpt/ports.h"
#include "platform/os/file_reason.h"
#include "platform/os/files.h"
#include "platform/os/replace_later.h"
#include "platform/os/shutdown.h"
#include "platform/pc/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/functions/hole_grid.h"
#include "readout/functions/hole_line.h"
#include "readout/functions/hole_pattern.h"
#include "readout/functions/step_arc.h"
#include "readout/state/axes.h"
#include "readout/state/e_records.h"
#include "readout/state/functions_state.h"
#include "readout/state/shared.h"
#include "readout/store/state_keeper.h"

namespace {

// A state file is a few kilobytes; a larger file is not one.
constexpr size_t kLargestFile = 1 << 16;

// As the settings file's messages: the screen, or standard error during a
// shutdown that a signal started.
void show(const std::string& text) {
  if (pc::shutting_down()) {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  } else {
    pc::out_text(text.c_str());
    pc::out_flush();
  }
}

// A line about the kept file that matters beyond this start: on standard
// error (which may be kept in a log) and on the screen until a key; during
// a shutdown that a signal started, on standard error alone.
void tell_and_wait(const std::string& line) {
  std::fprintf(stderr, "vantor: %s\n", line.c_str());
  std::fflush(stderr);
  if (pc::shutting_down()) return;
  show("\n" + line + "\n\nPress any key to continue...");
  pc::wait_key();
  show("\n");
}

// false: no file (or one that cannot be read, which is no file either).
bool read_file(std::string& text) {
  std::FILE* file = pc::open_read(kStateFileName);
  if (!file) return false;
  char buf[4096];
  size_t n;
  // The size is tested before each append, so an oversized file stops the loop with at most 65536
  // + 4096 = 69632 characters held. It is not refused here; the text goes on to parse_state.
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0 && text.size() <= kLargestFile)
    text.append(buf, n);
  // fread answers 0 both at the end and on an error, so the error flag tells them apart; it must
  // be asked before fclose ends the stream.
  const bool read_error = std::ferror(file) != 0;
  std::fclose(file);
  return !read_error;
}

std::string saved_when(int64_t saved_at) {
  const std::time_t t = static_cast<std::time_t>(saved_at);
  std::tm local{};
  char text[64] = "?";
  if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A count unit as the settings file keeps it: 14 significant digits.
std::string as_settings_file_keeps(long double unit) {
  char text[64];
  auto r = std::to_chars(text, text + sizeof text, unit, std::chars_format::general, 14);
  return std::string(text, r.ptr);
}

// Units are compared as 14-digit text since the live one may have been through the settings file:
// a kept 1/3 and a loaded 0.33333333333333 count as equal, where comparing the numbers would make
// the axis look stale.
bool settings_differ(const AxisKept& k, const Axis& a) {
  return as_settings_file_keeps(k.unit) != as_settings_file_keeps(a.unit) ||
         k.direction != a.counter.direction || k.rotary != a.rotary ||
         k.counts_360 != a.counts_360;
}

int16_t seen_phase(int axis) {
  switch (axis) {
    case 2: return poll_state.seen_phase_Y;
    case 3: return poll_state.seen_phase_Z;
    default: return poll_state.seen_phase_X;
  }
}

// An axis's two lines (first bit + 2 x second bit) from its phase as the
// samplers formed it with `direction` (1 swaps the bits; swapped again is
// the lines).
int16_t lines_of(int16_t phase, int16_t direction) {
  return static_cast<int16_t>((direction == 1 ? swap_phase_bits(phase) : phase) & 3);
}

// The lines of the three axes as they stood at the write, as one data byte.
uint8_t kept_lines(const KeptState& state) {
  unsigned byte = 0;
  for (int i = 0; i < 3; ++i) {
    const AxisKept& k = state.axis[i];
    byte |= static_cast<unsigned>(lines_of(k.phase, k.direction)) << (2 * i);
  }
  return static_cast<uint8_t>(byte);
}

// Why an axis's kept position may be stale; each gives it one more error.
struct StaleReasons {
  bool moving;    // it was moving at the write
  bool lines;     // its lines read now differ from those it was saved on
  bool settings;  // a setting it was counted with differs now
  bool any() const { return moving || lines || settings; }
};

// `lines_now`: the axis's lines as the samplers will stand on them.
StaleReasons stale_reasons(const AxisKept& k, const Axis& a, int16_t lines_now) {
  return {k.at_rest != 1, lines_now != lines_of(k.phase, k.direction), settings_differ(k, a)};
}

// The lines the samplers stand on now.
int16_t lines_seen(const Axis& a) { return lines_of(seen_phase(a.number), a.counter.direction); }

// Asked before the restore: a simulated port is set to the kept lines by
// the restore itself, a real one stands where it stands.
StaleReasons reasons_for_question(const AxisKept& k, const Axis& a) {
  const bool simulated = pc::port_simulated(static_cast<uint16_t>(lpt_base));
  return stale_reasons(k, a, simulated ? lines_of(k.phase, k.direction) : lines_seen(a));
}

// One line per reason, axes X, Y, Z; empty when no axis has one.
std::string stale_lines(const KeptState& state) {
  std::string text;
  for (int i = 0; i < 3; ++i) {
    const Axis a = axis_by_number(i + 1);
    const StaleReasons why = reasons_for_question(state.axis[i], a);
    const std::string axis = std::string("  ") + a.name;
    if (why.moving) text += "\n" + axis + " was moving when saved";
    if (why.lines) text += "\n" + axis + " lines differ";
    if (why.settings) text += "\n" + axis + " settings differ";
  }
  if (text.empty()) return text;
  return "\nKept positions that may be stale (one more E each if restored):" + text;
}

void restore_axis(const AxisKept& k, const Axis& a) {
  set_position(a.number, k.position);
  {
    // The handler is kept out so that it cannot count a step from a half-written phase history.
    HandlerHeldOff off;
    a.revolutions = k.revolutions;
    a.counter.phase = k.phase;
    a.counter.lastphase = k.lastphase;
    a.counter.lastlastphase = k.lastlastphase;
    a.counter.errors = k.errors;
  }
  a.backlash.value = k.lash_value;
  a.backlash.tension = k.lash_tension;
  a.backlash.rightleft = k.lash_rightleft;
  a.history = k.lash_history;
}

// What `encsim status` says about the start.
const char* restored_lines() { return "positions=restored\n"; }
const char* from_zero_lines() { return "positions=from_zero\n"; }

}  // namespace

void restore_positions(const KeptState& state) {
  mode = state.mode;
  for (int m = 0; m < 4; ++m)
    for (int a = 0; a < 3; ++a) mode_zero[m][a] = state.mode_zero[m][a];
  for (int i = 0; i < 3; ++i) {
    restore_axis(state.axis[i], axis_by_number(i + 1));
    for (int set = 0; set < 5; ++set) error_base[set][i] = state.axis[i].error_base[set];
  }
  if (state.active_tool >= 0 && state.active_tool <= kToolCount) active_tool = state.active_tool;
  if (state.pattern_kind == kCirclePattern && state.circle.holes >= 1) start_circle(state.circle);
  // A line, grid or arc only as its form would have taken it: a record
  // edited by hand gives no pattern rather than a wrong one.
  if (state.pattern_kind == kLinePattern && state.line.holes >= 1 &&
      (state.line.by_length != 1 || hole_line_record_refusal(state.line) == nullptr))
    start_line(state.line);
  if (state.pattern_kind == kGridPattern && hole_grid_record_refusal(state.grid) == nullptr) start_grid(state.grid);
  if (state.pattern_kind == kArcPattern && step_arc_record_refusal(state.arc) == nullptr) start_arc(state.arc);
  if (pattern_running() && state.hole >= 1 && state.hole <= hole_pattern.holes)
    step_hole(state.hole - 1);
  // A simulated port stands where the kept lines were, as an encoder that
  // did not move would. Then the samplers take the lines as they read now
  // as their last read; a history that ends elsewhere is replaced by one
  // that ends there.
  pc::set_simulated_lines(static_cast<uint16_t>(lpt_base), kept_lines(state));
  reseat_samplers();
  for (int i = 0; i < 3; ++i) {
    const Axis a = axis_by_number(i + 1);
    if (!stale_reasons(state.axis[i], a, lines_seen(a)).any()) continue;
    HandlerHeldOff off;
    a.counter.errors = static_cast<int32_t>(static_cast<uint32_t>(a.counter.errors) + 1u);
    a.counter.error_flag = 1;
    note_e(i, ERise::stale, a.encoder, a.counter.errors, pc::clock_ns(), irq_on == 0);
  }
}

void offer_restore() {
  pc::remove_stale_replacements(kStateFileName);
  pc::remove_stale_replacements(kStateOldFileName);
  std::string text;
  KeptState state{};
  pc::set_status_lines_hook(from_zero_lines);
  if (!read_file(text)) {
    keep_state_begin(0);
    return;
  }
  const StateRefusal refusal = parse_state(text, state);
  if (refusal != StateRefusal::none) {
    tell_and_wait(std::string(kStateFileName) + " not used: " + refusal_reason(refusal, text) +
                  ". Starting from zero.");
    keep_state_begin(0);
    return;
  }
  show(stale_lines(state) + "\n");
  // y or n (and r where an axis has a reference line); any other key (Esc
  // too) asks again, so that a slip loses nothing.
  const bool marks = ref_line[0] != kNoLine || ref_line[1] != kNoLine || ref_line[2] != kNoLine;
  int key = 0;
  while (key != 'y' && key != 'n' && !(marks && key == 'r')) {
    show("Restore positions saved " + saved_when(state.saved_at) + "? Right only if no axis moved since. (y/n" +
         (marks ? ", or r: find the reference marks)" : ")"));
    key = pc::wait_key();
    show("\n");
    // A signal meanwhile ends the program with the file as it was.
    if (pc::shutting_down()) return;
  }
  if (key == 'y' || key == 'r') {
    // With r the record's sets, tools and patterns come back, and each
    // axis's master position is made right again at its mark.
    restore_positions(state);
    pc::set_status_lines_hook(restored_lines);
    if (key == 'r') start_all_references();
  } else if (!pc::replace_now(kStateOldFileName, text)) {
    // The file declined is written over by the first write from now on.
    const int error = errno;
    tell_and_wait(std::string("Cannot keep ") + kStateOldFileName + " " +
                  pc::file_reason(kStateOldFileName, {pc::current_folder()}, error));
  }
  keep_state_begin(state.sequence);
}

#include "readout/frame/restore_positions.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/os/files.h"
#include "platform/lpt/ports.h"
#include "platform/os/shutdown.h"
#include "platform/pc/clock.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/functions/hole_pattern.h"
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

// false: no file (or one that cannot be read, which is no file either).
bool read_file(std::string& text) {
  std::FILE* file = pc::open_read(kStateFileName);
  if (!file) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0 && text.size() <= kLargestFile)
    text.append(buf, n);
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

void restore_axis(const AxisKept& k, const Axis& a) {
  set_position(a.number, k.position);
  {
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
  if (state.pattern_kind == kLinePattern && state.line.holes >= 1) start_line(state.line);
  if (pattern_running() && state.hole >= 1 && state.hole <= hole_pattern.holes)
    step_hole(state.hole - 1);
  // The samplers take the lines as they read now as their last read; a
  // history that ends elsewhere is replaced by one that ends there.
  reseat_samplers();
  for (int i = 0; i < 3; ++i) {
    const AxisKept& k = state.axis[i];
    const Axis a = axis_by_number(i + 1);
    const bool stale = k.at_rest != 1 || k.phase != seen_phase(a.number) || settings_differ(k, a);
    if (!stale) continue;
    HandlerHeldOff off;
    a.counter.errors = static_cast<int32_t>(static_cast<uint32_t>(a.counter.errors) + 1u);
    a.counter.error_flag = 1;
    note_e(i, ERise::stale, a.encoder, a.counter.errors, pc::clock_ns(), irq_on == 0);
  }
}

void offer_restore() {
  pc::remove_stale_replacements(kStateFileName);
  std::string text;
  KeptState state{};
  pc::set_status_lines_hook(from_zero_lines);
  if (!read_file(text)) {
    keep_state_begin(0);
    return;
  }
  const StateRefusal refusal = parse_state(text, state);
  if (refusal != StateRefusal::none) {
    std::string line = "\n";
    line += kStateFileName;
    line += " not used: ";
    line += refusal_reason(refusal, text);
    line += ". Starting from zero.\n";
    show(line);
    keep_state_begin(0);
    return;
  }
  show("\nRestore positions saved " + saved_when(state.saved_at) +
       "? Right only if no axis moved since. (y/n)");
  const int key = pc::wait_key();
  show("\n");
  if (key == 'y') {
    restore_positions(state);
    pc::set_status_lines_hook(restored_lines);
  }
  keep_state_begin(state.sequence);
}

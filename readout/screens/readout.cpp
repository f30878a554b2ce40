#include "readout/screens/readout.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/backlash.h"
#include "readout/acquire/sampler.h"
#include "readout/display/angle_text.h"
#include "readout/display/message_row.h"
#include "readout/display/kept_notice.h"
#include "readout/display/readout_frame.h"
#include "readout/display/readout_model.h"
#include "readout/display/zero_text.h"
#include "readout/functions/diameter.h"
#include "readout/functions/distance_to_go.h"
#include "readout/functions/function_keys.h"
#include "readout/functions/reference.h"
#include "readout/functions/tool_table.h"
#include "readout/setup/encoder_mode.h"
#include "readout/setup/help_viewer.h"
#include "readout/setup/master_mode.h"
#include "readout/screens/line_monitor.h"
#include "readout/setup/rotary_settings.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/units.h"
#include "readout/store/error_log.h"
#include "readout/store/state_keeper.h"

namespace {

// An idle pass in interrupt mode sleeps until a key or an interrupt, and
// wakes at least this often regardless.
constexpr int kIdleWaitMs = 50;
// In interrupt mode a pass that drew waits out the rest of its 60th of a
// second (for a key only): a screen shows no more, and the handler counts
// meanwhile, with the main flow asleep instead of redrawing on every step.
constexpr uint64_t kFrameNs = 1'000'000'000 / 60;
constexpr int kLargestDecimals = 6;

// The value text being built, shared by the three axes.
char value_text[20];

long double (*const kCompensate[3])(long double, long double) = {
    compensate_backlash_X, compensate_backlash_Y, compensate_backlash_Z};

// `text` into the value buffer, or the overflow marker when it does not fit.
void set_value_text(const char* text) {
  if (std::snprintf(value_text, sizeof value_text, "%s", text) >= static_cast<int>(sizeof value_text)) {
    std::snprintf(value_text, sizeof value_text, "%s", kOverflowText);
  }
}

// A number formatted into the value buffer. Cutting to the field may drop
// decimals, never whole digits: a number whose whole part does not fit the
// field, or whose text does not fit the buffer, shows the overflow marker,
// as does one that is not a finite number. A text of zeros has no sign.
void set_number_text(int decimals, double number) {
  if (!std::isfinite(number)) {
    set_value_text(kOverflowText);
    return;
  }
  const int length = std::snprintf(value_text, sizeof value_text, "%.*f", decimals, number);
  const size_t whole = std::strcspn(value_text, ".");
  if (length < 0 || length >= static_cast<int>(sizeof value_text) || whole > kValueWidth) {
    set_value_text(kOverflowText);
    return;
  }
  unsign_zero(value_text);
}

void linear_text(const Axis& axis, long double v) {
  if (mode >= 1 && mode <= 4) v -= mode_zero[mode - 1][axis.number - 1];
  v -= tool_offset(axis.number);
  if (axis.counter.unit_mode == 1) v *= kInchToMm;
  if (axis.counter.unit_mode == 2) v *= kMmToInch;
  v *= diameter_factor(axis.number);
  v = distance_to_go(axis.number, v);
  // Only a hand-edited settings file holds decimals outside 0-6; the nearest
  // of them is used.
  int decimals = axis.counter.decimals;
  if (decimals < 0) decimals = 0;
  if (decimals > kLargestDecimals) decimals = kLargestDecimals;
  set_number_text(decimals, static_cast<double>(v));
}

void rotary_text(const Axis& axis, int row, long double position) {
  if (axis.show_revs == 1) {
    char revolutions[8];
    std::snprintf(revolutions, sizeof revolutions, "%d", read_revolutions(axis.number));
    pc::set_position(row, kRevolutionsCol);
    pc::out_text("   ");
    model_mark(axis.number, kRevolutionsCol, "   ");
    pc::set_position(row, kRevolutionsCol);
    pc::out_text(revolutions);
    model_mark(axis.number, kRevolutionsCol, revolutions);
  }
  if (axis.counts_360 == 0) {
    set_value_text(kNoAngleText);
    return;
  }
  const long double angle = 360 * position / static_cast<long double>(axis.counts_360);
  if (axis.angle_format == 1) {
    set_value_text(angle_text(angle).text);
    return;
  }
  set_number_text(4, static_cast<double>(angle));
}

// `colour` -1 writes in the field's own colours; another paints the field
// in that colour as it writes.
void write_value(int row, int colour) {
  // The first 12 characters, then spaces through the two cells after the
  // field, so that no character of a longer earlier text stays behind.
  char field[kValueWidth + 3];
  size_t length = std::strlen(value_text);
  if (length > kValueWidth) length = kValueWidth;
  std::memcpy(field, value_text, length);
  std::memset(field + length, ' ', sizeof field - 1 - length);
  field[sizeof field - 1] = 0;
  pc::set_position(row, kValueCol);
  if (colour < 0) {
    pc::out_text(field);
    return;
  }
  pc::text_color(colour);
  const char after[3] = {field[kValueWidth], field[kValueWidth + 1], 0};
  field[kValueWidth] = 0;
  pc::write_text(field);
  pc::text_color(pc::kLightGrey);
  pc::out_text(after);
}

// Step 7 of a pass: the axis's error count, when shown and flagged, as the
// selected coordinate set counts it.
void draw_errors(int number) {
  if (axis_by_number(number).counter.errors_shown == 1) {
    int32_t errors = 0;
    if (take_error_flag(number, errors)) write_error_count(number, errors, false);
  }
  pc::out_flush();
}

// Steps 2 to 7 of a pass for one changed axis. Answers false when the
// backlash compensation asked to hold: the pass ends here.
bool draw_axis(int number, long double position) {
  Axis axis = axis_by_number(number);
  const int row = kAxisRow[number - 1];
  long double v = position;
  if (axis.backlash.on == 1) {
    v = kCompensate[number - 1](axis.backlash.distance, position);
    if (v == kHoldAnswer) return false;
  }
  axis.backlash.value = v;
  // Only 1 makes an axis rotary: only then does the frame force its unit and
  // do the samplers wrap it, so any other value is shown as a linear axis.
  if (axis.rotary == 1) {
    rotary_text(axis, row, position);
  } else {
    linear_text(axis, v);
  }
  const int colour = distance_text(number, value_text);
  write_value(row, colour);
  model_value(number, value_text, colour);
  draw_errors(number);
  return true;
}

// The frame, with the cursor hidden again: selecting the video mode brings
// it back, as the video BIOS does. The model of what it shows goes to the
// views that draw the readout large.
void redraw_frame() {
  draw_readout_frame();
  draw_function_cells();
  draw_kept_notice(kReadoutNoticeRow);
  model_publish();
  pc::hide_cursor();
}

// Before anything but the readout is shown on the screen (a setup screen, a
// question on the readout's own screen): the large values would hide it.
void leave_values() { model_leave(); }

void clear_reseed_flags() {
  lash_zeroed_X = lash_zeroed_Y = lash_zeroed_Z = 0;
  lash_preset_X = lash_preset_Y = lash_preset_Z = 0;
}

void axis_setup(char letter) {
  Axis axis = axis_by_letter(letter);
  if (axis.rotary == 1) {
    rotary_settings_screen(letter);
  } else if (mode == 0) {
    master_mode_screen(letter);
  } else {
    encoder_mode_screen(letter);
  }
}

void next_mode() {
  if (mode >= 0 && mode <= 3) {
    ++mode;
  } else if (mode == 4) {
    mode = 0;
  }
}

// Answers false for Esc.
bool act_on_key() {
  int key = pc::read_key();
  if (key == 0) key = pc::read_key();
  if (reference_key(key)) {
    redraw_frame();
    return true;
  }
  if (function_key_first(key)) {
    redraw_frame();
    return true;
  }
  switch (key) {
    case pc::kKeyEsc:
      return false;
    case 'x':
    case 'y':
    case 'z':
      leave_values();
      axis_setup(static_cast<char>(key));
      redraw_frame();
      break;
    case 'h':
      leave_values();
      help_viewer();
      redraw_frame();
      break;
    case pc::kKeyF1:
    case pc::kKeyF2:
    case pc::kKeyF3:
      zero_axis(static_cast<char>('x' + (key - pc::kKeyF1)));
      redraw_frame();
      break;
    case ' ':
    case 'm':
      next_mode();
      redraw_frame();
      break;
    case 'r':
      rotary_question();
      break;
    case 'w':
      leave_values();
      line_monitor();
      redraw_frame();
      break;
    default:
      if (function_key(key)) redraw_frame();
      break;
  }
  return true;
}

}  // namespace

bool readout_pass() {
  const uint64_t started = pc::monotonic_ns();
  bool drew = false;
  bool held = false;
  // A mark the samplers saw moves the position before it is taken; the
  // search's prompt goes with the frame drawn again.
  if (reference_pass()) redraw_frame();
  for (int number = 1; number <= 3 && !held; ++number) {
    long double position = 0;
    if (take_changed(number, position)) {
      drew = true;
      held = !draw_axis(number, position);
    } else if (take_errors_changed(number)) {
      // A possible loss: E alone, the position (and its backlash history)
      // did not move.
      drew = true;
      draw_errors(number);
    }
  }
  if (!held) clear_reseed_flags();
  // What this pass drew, to the views in one piece, before the sampling
  // step takes its time.
  model_publish();
  if (irq_on == 0) {
    poll_port(time_display);
  } else if (!pc::key_waiting()) {
    if (!drew) {
      pc::idle_wait(kIdleWaitMs);
    } else {
      const uint64_t spent = pc::monotonic_ns() - started;
      if (spent < kFrameNs) pc::await_key(kFrameNs - spent);
    }
  }
  function_pass();
  model_publish();  // the speed lines
  keep_state_tick();
  error_log_tick();
  kept_notice_pass(kReadoutNoticeRow);
  if (!pc::key_waiting()) return true;
  return act_on_key();
}

void readout() {
  pc::hide_cursor();
  redraw_frame();
  while (readout_pass()) {
  }
  leave_values();
}

void zero_axis(char letter) {
  Axis axis = axis_by_letter(letter);
  const long double position = read_position(axis.number);
  const long double d = std::fabs(position - axis.backlash.value);
  if (d > 0.25L * axis.backlash.distance) axis.backlash.tension = axis.backlash.tension == 0 ? 1 : 0;
  // With a tool active the axis is to read 0 for that tool: the set's zero
  // stands the tool's offset away from where the axis is.
  const long double tool = tool_offset(axis.number);
  if (mode != 0) {
    if (mode >= 1 && mode <= 4) mode_zero[mode - 1][axis.number - 1] = position - tool;
    axis.backlash.value = position;
    axis.lash_preset = 1;
  } else if (tool != 0) {
    // A preset to the offset: the compensation restarts its history there.
    axis.lash_preset = 1;
    axis.backlash.value = tool;
    set_position(axis.number, tool);
  } else {
    axis.lash_zeroed = 1;
    axis.backlash.value = 0;
    set_position(axis.number, 0);
  }
  // The zeroed set counts its errors afresh; a Master zero moved the
  // absolute position, which every set reads.
  zero_errors(axis.number, mode != 0 ? mode : kEverySet);
}

void rotary_question() {
  // An extended key is read whole, so that its second code is not taken
  // as a readout key afterwards (F1's would zero X).
  const int key = ask_on_message_row("       For which axis? X, Y or Z");
  if (key == 'x' || key == 'y' || key == 'z') {
    Axis axis = axis_by_letter(static_cast<char>(key));
    if (axis.rotary == 1) {
      char text[48];
      std::snprintf(text, sizeof text, "  Rotary for %c encoder is already on.\n", axis.name);
      message_text(text);
      std::snprintf(text, sizeof text, "  Use the '%c' key to enter its setup.\n\n\n", axis.letter);
      message_text(text);
      pc::text_color(pc::kWhite);
      message_text("     Press any key to continue...");
      model_asking(true);
      model_publish();
      pc::wait_key();
    } else {
      set_rotary(axis.number, 1);
      leave_values();
      rotary_settings_screen(axis.letter);
    }
  }
  redraw_frame();
}

#include "readout/display/readout_frame.h"

#include <cstdio>

#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/readout_model.h"
#include "readout/display/text_at.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/units.h"

const char* mode_title(int16_t m) {
  switch (m) {
    case 0: return "Master Mode";
    case 1: return "  Mode A   ";
    case 2: return "  Mode B   ";
    case 3: return "  Mode C   ";
    case 4: return "  Mode D   ";
    default: return nullptr;
  }
}

namespace {

void draw_titles() {
  pc::text_color(pc::kYellow);
  const char* title = mode_title(mode);
  if (title) write_at(2, 14, title);
  model_frame(title);
  write_at(kAxisRow[0], 10, "X");
  write_at(kAxisRow[1], 10, "Y");
  write_at(kAxisRow[2], 10, "Z");
}

// The whole bar goes down in grey, then the key letters are overwritten in red at the same
// columns. Light grey is left set, and the error counts drawn next in the frame take it.
void draw_key_bar() {
  pc::text_color(pc::kLightGrey);
  write_at(25, 1, " X  Y  Z      Mode      Rotary");
  pc::text_color(pc::kRed);
  write_at(25, 1, " X  Y  Z      M");
  write_at(25, 25, "R");
  write_at(25, 37, "Esc");
  pc::text_color(pc::kLightGrey);
}

void apply_rotary_rule(int number) {
  Axis axis = axis_by_number(number);
  if (axis.rotary != 1) return;
  set_unit(number, 1.0L);  // the handler reads the unit on every count
  axis.counter.errors_shown = 1;
  axis.counter.unit_mode = 0;
  axis.backlash.on = 0;
}

// A marker on the axis's row, in the cells and in the model alike.
void mark_at(int number, int col, const char* text) {
  write_at(kAxisRow[number - 1], col, text);
  model_mark(number, col, text);
}

void draw_status_letters(int number) {
  Axis axis = axis_by_number(number);
  if (axis.counter.unit_mode != 0) mark_at(number, 31, "C");
  if (axis.rotary != 0) mark_at(number, 33, "R");
  if (axis.backlash.on == 1) mark_at(number, 33, "B");
}

// The unit the value is in once converted, so that it agrees with "C": a
// linear axis's base unit or the other one; degrees for a rotary axis that
// shows an angle, nothing for one that cannot (no counts per turn).
const char* unit_text(const Axis& axis) {
  if (axis.rotary == 1) return axis.counts_360 == 0 ? "" : "\xF8";
  return unit_name(shown_unit(axis.number));
}

void draw_units() {
  pc::text_color(pc::kLightGrey);
  for (int number = 1; number <= 3; ++number) {
    const Axis axis = axis_by_number(number);
    const char* unit = unit_text(axis);
    write_at(kAxisRow[number - 1], kUnitCol, unit);
    model_axis(number, axis.name, unit);
  }
}

// Markers of the functions, from their records: "D" at column 12 of an axis
// in diameter mode, the active tool at row 2.
constexpr int kDiameterMarkCol = 12;
constexpr int kToolMarkCol = 36;

void draw_function_marks() {
  pc::text_color(pc::kLightGrey);
  for (int axis = 1; axis <= 3; ++axis)
    if (diameter_factor(axis) == 2.0L) mark_at(axis, kDiameterMarkCol, "D");
  char tool[8] = "";
  if (active_tool >= 1 && active_tool <= kToolCount) {
    std::snprintf(tool, sizeof tool, "T%d", active_tool);
    write_at(2, kToolMarkCol, tool);
  }
  model_tool(tool);
}

uint32_t frames_drawn = 0;

void mark_changed(int number) {
  Axis axis = axis_by_number(number);
  held_store(axis.counter.changed, int16_t{1});
}

}  // namespace

// Division drops the remainder: 123999 gives "123k", 10000000 gives "10M". The minus sign takes a
// cell, so negative counts shorten earlier: -10000 gives "-10k". The 64-bit copy lets even the
// lowest int32_t be negated, giving "-2G".
ErrorCountText error_count_text(int32_t errors) {
  ErrorCountText result{};
  char* out = result.text;
  const long long n = errors;
  if (n >= -9999 && n <= 99999) {
    std::snprintf(out, sizeof result.text, "%lld", n);
  } else if (n > 0 && n <= 9999999) {
    std::snprintf(out, sizeof result.text, "%lldk", n / 1000);
  } else if (n > 0) {
    std::snprintf(out, sizeof result.text, "%lldM", n / 1000000);
  } else if (n >= -999999) {
    std::snprintf(out, sizeof result.text, "-%lldk", -n / 1000);
  } else if (n >= -999999999) {
    std::snprintf(out, sizeof result.text, "-%lldM", -n / 1000000);
  } else {
    std::snprintf(out, sizeof result.text, "-%lldG", -n / 1000000000);
  }
  return result;
}

void write_error_count(int number, int32_t errors, bool library) {
  const ErrorCountText count = error_count_text(errors);
  char text[32];
  // A plain count is written as it is; a cut one fills the five cells.
  const bool cut = errors < -9999 || errors > 99999;
  std::snprintf(text, sizeof text, cut ? "E%-5s" : "E%s", count.text);
  pc::set_position(kAxisRow[number - 1], kErrorsCol);
  if (library) {
    pc::write_text(text);
  } else {
    pc::out_text(text);
  }
  model_errors(number, text);
}

void draw_readout_frame() {
  pc::set_video_mode(pc::VideoMode::text40);
  draw_titles();
  draw_key_bar();
  for (int number = 1; number <= 3; ++number) apply_rotary_rule(number);
  for (int number = 1; number <= 3; ++number) {
    if (axis_by_number(number).counter.errors_shown == 1) {
      write_error_count(number, shown_errors(number, mode), true);
    }
  }
  pc::text_color(pc::kWhite);
  for (int number = 1; number <= 3; ++number) write_at(kAxisRow[number - 1], kValueCol, "            ");
  pc::text_color(pc::kLightGrey);
  for (int number = 1; number <= 3; ++number) draw_status_letters(number);
  draw_units();
  draw_function_marks();
  for (int number = 1; number <= 3; ++number) mark_changed(number);
  ++frames_drawn;
}

uint32_t readout_frames_drawn() { return frames_drawn; }

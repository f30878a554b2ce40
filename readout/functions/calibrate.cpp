#include "readout/functions/calibrate.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/readout_model.h"
#include "readout/display/text_at.h"
#include "readout/functions/axis_question.h"
#include "readout/functions/diameter.h"
#include "readout/functions/entry.h"
#include "readout/display/message_row.h"
#include "readout/functions/inch_mm.h"
#include "readout/display/setup_text.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/units.h"

namespace {

constexpr int kColumns = 40;
constexpr int kBaseRow = 4;
constexpr int kFirstRow = 6;
constexpr int kSecondRow = 8;
constexpr int kCountsRow = 10;
constexpr int kMeasuredRow = 12;
constexpr int kTrueRow = 14;
constexpr int kUnitRow = 16;
constexpr int kErrorRow = 18;
constexpr int kPromptRow = 22;
constexpr int kMessageRow = 23;
constexpr int kFieldCol = 22;
constexpr int kFieldWidth = 19;
constexpr int kKeyTab = 9;
constexpr int kLengthDecimals = 4;

struct Label {
  int row;
  const char* text;
};

constexpr Label kLabels[] = {
    {kBaseRow, "    Base unit"},     {kFirstRow, "    One end"},
    {kSecondRow, "    Other end"},   {kCountsRow, "    Counts moved"},
    {kMeasuredRow, "    Measured"},  {kTrueRow, "    True length"},
    {kUnitRow, "    New unit"},      {kErrorRow, "    Error (ppm)"},
};

void show_field(int row, const char* text) {
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kYellow);
  blank(row, kFieldCol, kFieldWidth);
  write_at(row, kFieldCol, text);
}

void show_number(int row, long double value, int decimals) {
  show_field(row, setup::fitted_fixed(value, decimals, kFieldWidth).text);
}

void prompt(const char* text) {
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kWhite);
  blank(kPromptRow, 1, kColumns);
  write_at(kPromptRow, 2, text);
}

void draw_page(const Axis& axis) {
  pc::text_background(pc::kBlue);
  pc::clear_window();
  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  blank(1, 1, kColumns);
  pc::set_position(1, 15);
  pc::write_textf("Calibrate %c", axis.name);
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kLightGrey);
  for (const Label& label : kLabels) write_at(label.row, 1, label.text);
  write_at(25, 1, "  Tab base unit   Enter go on   Esc");
  pc::text_color(pc::kRed);
  write_at(25, 3, "Tab");
  write_at(25, 19, "Enter");
  write_at(25, 33, "Esc");
}

// Waits for Enter (true) or Esc (false); other keys are ignored.
bool enter_or_esc() {
  for (;;) {
    const int key = pc::wait_key();
    if (key == pc::kKeyEnter) return true;
    if (key == pc::kKeyEsc) return false;
  }
}

// Counts from the axis's zero: the position over the count unit.
long double count_now(const Axis& axis) {
  HandlerHeldOff off;
  return axis.unit != 0 ? axis.encoder / axis.unit : 0;
}

void refuse(const char* text) {
  prompt(text);
  pc::text_color(pc::kWhite);
  write_at(kMessageRow, 2, "Press any key to continue...");
  pc::wait_key();
}

// Tab switches the base; Enter takes it, Esc leaves (false).
bool choose_base(int16_t& base) {
  prompt("Base unit: Tab switches, Enter takes");
  for (;;) {
    show_field(kBaseRow, unit_name(base));
    const int key = pc::wait_key();
    if (key == kKeyTab) base = base == kBaseMm ? kBaseInch : kBaseMm;
    if (key == pc::kKeyEnter) return true;
    if (key == pc::kKeyEsc) return false;
  }
}

}  // namespace

Calibration calibration_figures(long double counts, long double old_unit, int16_t old_base,
                                int16_t new_base, int16_t shown, bool diameter,
                                long double true_length) {
  const long double doubled = diameter ? 2.0L : 1.0L;
  Calibration c{};
  c.counts = counts;
  c.true_length = true_length;
  c.measured = std::fabs(counts * old_unit) * unit_factor(old_base, shown) * doubled;
  const long double true_base = true_length * unit_factor(shown, new_base) / doubled;
  c.new_unit = std::copysign(std::fabs(true_base) / std::fabs(counts), old_unit);
  c.ppm = (c.measured - true_length) / true_length * 1e6L;
  return c;
}

PpmText ppm_text(long double ppm) {
  PpmText out{};
  std::snprintf(out.text, sizeof out.text, "%.1f", static_cast<double>(ppm));
  if (std::strcmp(out.text, "-0.0") == 0) std::snprintf(out.text, sizeof out.text, "0.0");
  return out;
}

void apply_calibration(int axis, long double new_unit, int16_t new_base) {
  const Axis a = axis_by_number(axis);
  const int16_t shown = shown_unit(axis);
  {
    HandlerHeldOff off;
    const long double ratio = new_unit / a.unit;
    a.encoder *= ratio;
    a.unit = new_unit;
    a.backlash.value *= ratio;
    a.history.lasttime *= ratio;
    a.history.lastlasttime *= ratio;
    a.history.lastlastlasttime *= ratio;
    a.history.changed_direction_point *= ratio;
    for (auto& set : mode_zero) set[axis - 1] *= ratio;
    for (Tool& tool : tools) {
      if (axis == 1) tool.x_offset *= ratio;
      if (axis == 3) tool.z_offset *= ratio;
    }
  }
  base_unit_of(axis) = new_base;
  a.counter.unit_mode = shown == new_base ? 0 : new_base == kBaseInch ? 1 : 2;
}

void calibration_question() {
  const char letter = ask_axis("      Calibrate which axis? X, Y or Z");
  if (letter == 0) return;
  const Axis axis = axis_by_letter(letter);
  if (axis.rotary == 1) {
    function_message("A rotary axis is not calibrated");
    return;
  }
  // The screen of its own: no large values over it.
  model_leave();
  calibration_screen(letter);
}

void calibration_screen(char letter) {
  const Axis axis = axis_by_letter(letter);
  draw_page(axis);
  const int16_t old_base = axis_base(axis.number);
  const int16_t shown = shown_unit(axis.number);
  int16_t base = old_base;
  if (!choose_base(base)) return;

  prompt("Touch one end, press Enter");
  if (!enter_or_esc()) return;
  const long double first = count_now(axis);
  show_number(kFirstRow, first, 0);
  prompt("Touch the other end, press Enter");
  if (!enter_or_esc()) return;
  const long double second = count_now(axis);
  show_number(kSecondRow, second, 0);
  const long double counts = std::round(second - first);
  show_number(kCountsRow, counts, 0);
  if (std::fabs(counts) < kLeastCalibrationCounts) {
    refuse("Fewer than 100 counts: nothing done");
    return;
  }

  const bool diameter = diameter_factor(axis.number) == 2.0L;
  const Calibration guess = calibration_figures(counts, axis.unit, old_base, base, shown, diameter, 1);
  show_number(kMeasuredRow, guess.measured, 6);
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kYellow);
  prompt("");
  char label[32];
  std::snprintf(label, sizeof label, " True length (%s)", unit_name(shown));
  long double true_length = 0;
  if (!edit_real_or_shown(kPromptRow, label, guess.measured, kLengthDecimals, true_length)) return;
  if (!(true_length > 0)) {
    refuse("True length must be above 0");
    return;
  }
  const Calibration c = calibration_figures(counts, axis.unit, old_base, base, shown, diameter, true_length);
  show_number(kTrueRow, c.true_length, 6);
  char text[48];
  std::snprintf(text, sizeof text, "%.10Lg %s", c.new_unit, unit_name(base));
  show_field(kUnitRow, text);
  show_field(kErrorRow, ppm_text(c.ppm).text);
  prompt("y stores the new unit, any key leaves");
  if (pc::wait_key() != 'y') return;
  apply_calibration(axis.number, c.new_unit, base);
}

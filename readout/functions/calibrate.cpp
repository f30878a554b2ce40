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
constexpr int kMessageRow = 23;  // and the row below it
// The field covers columns 22 to 40, up to the right edge of the 40-column page.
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

// A length and its unit, as the New unit row shows one.
void show_length(int row, long double value, int16_t unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %s", setup::fitted_fixed(value, 6, kFieldWidth - 3).text, unit_name(unit));
  show_field(row, text);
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

// One touch: the counts from the axis's zero (the position over the count
// unit) and the axis's error count, taken in one step.
struct Touch {
  long double counts;
  int32_t errors;
};

Touch touch_now(const Axis& axis) {
  HandlerHeldOff off;
  return {axis.unit != 0 ? axis.encoder / axis.unit : 0, axis.counter.errors};
}

// Why the last entry was refused, on the two rows under the prompt, until
// the next entry is taken.
void say(const char* first, const char* second = "") {
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kWhite);
  for (int row : {kMessageRow, kMessageRow + 1}) blank(row, 1, kColumns);
  write_at(kMessageRow, 2, first);
  write_at(kMessageRow + 1, 2, second);
}

void say_nothing() { say(""); }

enum class OtherEnd { taken, lost, left };

// The second touch, asked again while it is fewer than 100 counts from the
// first (which is kept). `lost`: the error count rose after the first touch,
// so counts were lost between them; nothing of either is kept.
OtherEnd take_other_end(const Axis& axis, const Touch& first, Touch& second) {
  for (;;) {
    prompt("Touch the other end, press Enter");
    if (!enter_or_esc()) return OtherEnd::left;
    say_nothing();
    second = touch_now(axis);
    show_number(kSecondRow, second.counts, 0);
    const long double counts = std::round(second.counts - first.counts);
    show_number(kCountsRow, counts, 0);
    // The count wraps as the error count itself does.
    const uint32_t rose = static_cast<uint32_t>(second.errors) - static_cast<uint32_t>(first.errors);
    if (rose != 0) {
      char text[48];
      std::snprintf(text, sizeof text, "(E rose by %u): touch again", rose);
      say("Counts were lost between the touches", text);
      for (int row : {kFirstRow, kSecondRow, kCountsRow}) show_field(row, "");
      return OtherEnd::lost;
    }
    if (std::fabs(counts) >= kLeastCalibrationCounts) return OtherEnd::taken;
    say("Fewer than 100 counts: touch again");
  }
}

// Both touches; after counts were lost between them, both again. Answers
// false for Esc.
bool take_touches(const Axis& axis, Touch& first, Touch& second) {
  for (;;) {
    prompt("Touch one end, press Enter");
    if (!enter_or_esc()) return false;
    say_nothing();
    first = touch_now(axis);
    show_number(kFirstRow, first.counts, 0);
    const OtherEnd other = take_other_end(axis, first, second);
    if (other != OtherEnd::lost) return other == OtherEnd::taken;
  }
}

// The true length, in the base unit chosen, above 0: asked again, with both
// touches kept, until it is. Answers false for Esc.
bool ask_true_length(int16_t base, long double measured, long double& true_length) {
  char label[32];
  std::snprintf(label, sizeof label, " True length (%s)", unit_name(base));
  for (;;) {
    prompt("");
    pc::text_color(pc::kYellow);
    if (!edit_real_or_shown(kPromptRow, label, measured, kLengthDecimals, true_length)) return false;
    say_nothing();
    if (true_length > 0) return true;
    say("True length must be above 0");
  }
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
  // Counted lengths change unit as lengths do: by 25.4 exactly.
  c.measured = std::fabs(counts * old_unit) * length_factor(old_base, shown) * doubled;
  const long double true_base = true_length * unit_factor(shown, new_base) / doubled;
  c.new_unit = std::copysign(std::fabs(true_base) / std::fabs(counts), old_unit);
  c.ppm = (c.measured - true_length) / true_length * 1e6L;
  return c;
}

PpmText ppm_text(long double ppm) {
  PpmText out{};
  std::snprintf(out.text, sizeof out.text, "%.1f", static_cast<double>(ppm));
  // An error of -0.04 prints as -0.0, for example.
  if (std::strcmp(out.text, "-0.0") == 0) std::snprintf(out.text, sizeof out.text, "0.0");
  return out;
}

void apply_calibration(int axis, long double new_unit, int16_t new_base) {
  const Axis a = axis_by_number(axis);
  const int16_t shown = shown_unit(axis);
  // The lash distance and the tool offsets are lengths of the machine, not
  // counts: only a change of base unit changes their numbers.
  const long double length = length_factor(axis_base(axis), new_base);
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
  }
  a.backlash.distance *= length;
  for (Tool& tool : tools) {
    if (axis == 1) tool.x_offset *= length;
    if (axis == 3) tool.z_offset *= length;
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
  int16_t base = old_base;
  if (!choose_base(base)) return;

  Touch first{}, second{};
  if (!take_touches(axis, first, second)) return;
  const long double counts = std::round(second.counts - first.counts);

  // Every line of the page in the base unit chosen.
  const bool diameter = diameter_factor(axis.number) == 2.0L;
  const Calibration guess = calibration_figures(counts, axis.unit, old_base, base, base, diameter, 1);
  show_length(kMeasuredRow, guess.measured, base);
  long double true_length = 0;
  if (!ask_true_length(base, guess.measured, true_length)) return;
  const Calibration c = calibration_figures(counts, axis.unit, old_base, base, base, diameter, true_length);
  show_length(kTrueRow, c.true_length, base);
  char text[48];
  std::snprintf(text, sizeof text, "%.10Lg %s", c.new_unit, unit_name(base));
  show_field(kUnitRow, text);
  show_field(kErrorRow, ppm_text(c.ppm).text);
  prompt("y stores the new unit, any key leaves");
  if (pc::wait_key() != 'y') return;
  apply_calibration(axis.number, c.new_unit, base);
}

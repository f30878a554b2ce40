// Every change takes effect on the live axis records at once. Whatever the
// port interrupt handler also reads or writes (position, phase history,
// error count, direction, unit) is changed with the handler held off.
#include "readout/setup/master_mode.h"

#include <cmath>
#include <cstdio>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/editor.h"
#include "readout/setup/conversion_setup.h"
#include "readout/display/setup_text.h"
#include "readout/state/axes.h"
#include "readout/state/reading.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

using namespace setup;

constexpr int kColumns = 40;
constexpr int kDirectionRow = 4;
constexpr int kZeroRow = 6;
constexpr int kValueRow = 8;
constexpr int kUnitRow = 10;
constexpr int kBacklashRow = 12;
constexpr int kDistanceRow = 14;
constexpr int kTensionRow = 16;
constexpr int kErrorsRow = 18;
constexpr int kDecimalsRow = 20;
constexpr int kEntryRow = 22;
constexpr int kEntryCol = 25;

constexpr int kFieldCol = 24;
constexpr int kFieldWidth = 17;
constexpr int kDecimalsCol = 35;
constexpr int kDecimalsWidth = 3;
constexpr int kLargestDecimals = 6;

// The page's own state, discarded when the page closes.
struct MasterModeState {
  bool zeroed;                 // the zero toggle
  long double saved_position;  // the position taken at the last zero
  ErrorBaselines saved_errors; // the error baselines the last zero moved
  int16_t saved_tension[3];    // X, Y, Z as they were when the page opened
  const char* zero_text;       // what the Reset to Zero field shows
};

struct Label {
  int row;
  const char* text;
  int hot_col;
};

constexpr Label kLabels[] = {
    {kDirectionRow, "    Count up/down", 5},
    {kZeroRow, "    Reset to Zero", 5},
    {kValueRow, "    Current Value", 13},
    {kUnitRow, "    Unit to Count by", 5},
    {kBacklashRow, "    Backlash on/off", 5},
    {kDistanceRow, "    Lash Distance", 5},
    {kTensionRow, "    Lash Tension Dir.", 10},
    {kErrorsRow, "    Possible Errors", 5},
    {kDecimalsRow, "    Places Shown Right of Decimal", 12},
};

// A value field's text: at most 17 characters, decimals given up first.
FieldText field_text(long double value, int decimals) {
  return setup::fitted_fixed(value, decimals, kFieldWidth);
}

// The text stream's default form: six significant digits, general notation.
FieldText general_text(long double value) {
  FieldText field{};
  std::snprintf(field.text, sizeof field.text, "%Lg", value);
  return field;
}

// A value replaces the field's whole previous content.
void show_field(int row, const char* text) {
  pc::text_color(pc::kYellow);
  pc::text_background(pc::kBlue);
  blank(row, kFieldCol, kFieldWidth);
  write_at(row, kFieldCol, text);
}

void show_direction(const Axis& axis) {
  show_field(kDirectionRow, axis.counter.direction == 1 ? "+" : "-");
}

void show_current_value(const Axis& axis) {
  show_field(kValueRow, field_text(axis.backlash.value, 6).text);
}

void show_unit(const Axis& axis) { show_field(kUnitRow, field_text(axis.unit, 14).text); }

void show_tension(const Axis& axis) {
  show_field(kTensionRow, axis.backlash.tension == 1 ? "Right" : "Left ");
}

void show_errors_shown(const Axis& axis) {
  show_field(kErrorsRow, axis.counter.errors_shown == 1 ? "Displayed    " : "Not Displayed");
}

void show_decimals(const Axis& axis) {
  pc::text_color(pc::kYellow);
  pc::text_background(pc::kBlue);
  blank(kDecimalsRow, kDecimalsCol, kDecimalsWidth);
  pc::set_position(kDecimalsRow, kDecimalsCol);
  pc::write_textf("%d", axis.counter.decimals);
}

void draw_labels() {
  pc::text_background(pc::kBlue);
  for (const Label& label : kLabels) {
    pc::text_color(pc::kLightGrey);
    write_at(label.row, 1, label.text);
    const char hot[2] = {label.text[label.hot_col - 1], '\0'};
    pc::text_color(pc::kRed);
    write_at(label.row, label.hot_col, hot);
  }
  pc::text_color(pc::kLightGrey);
  write_at(25, 1, "  F2 Conversion         Esc to return");
  pc::text_color(pc::kRed);
  write_at(25, 3, "F2");
}

void draw_page(const Axis& axis, const MasterModeState& state) {
  pc::text_background(pc::kBlue);
  pc::clear_window();
  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  blank(1, 1, kColumns);
  pc::set_position(1, 14);
  pc::write_textf("%c Master Mode", axis.name);
  draw_labels();
  pc::text_color(pc::kYellow);
  for (int row = kDirectionRow; row <= kErrorsRow; row += 2) blank(row, kFieldCol, kFieldWidth);
  blank(kDecimalsRow, kDecimalsCol, kDecimalsWidth);
  blank(kEntryRow, 1, kColumns);
  show_direction(axis);
  show_field(kZeroRow, state.zero_text);
  show_current_value(axis);
  show_unit(axis);
  show_field(kBacklashRow, axis.backlash.on == 1 ? "ON " : "OFF");
  show_field(kDistanceRow, general_text(axis.backlash.distance).text);
  show_tension(axis);
  show_errors_shown(axis);
  show_decimals(axis);
}

// 0 becomes 1, anything else 0 (a hand-edited file may hold others).
int16_t toggled(int16_t flag) { return flag == 0 ? 1 : 0; }

void next_decimals(const Axis& axis) {
  int16_t& decimals = axis.counter.decimals;
  if (decimals < 0 || decimals > kLargestDecimals) return;
  decimals = decimals == kLargestDecimals ? 0 : static_cast<int16_t>(decimals + 1);
  show_decimals(axis);
}

void flip_count_direction(const Axis& axis) {
  // Direction, position and phase history change in one step.
  flip_direction(axis.number, toggled(axis.counter.direction), true);
  show_direction(axis);
  axis.backlash.value = -axis.backlash.value;
  axis.backlash.direction_flipped = 1;
  axis.backlash.tension = toggled(axis.backlash.tension);
  show_tension(axis);
  show_current_value(axis);
}

void zero_or_undo(const Axis& axis, MasterModeState& state) {
  show_field(kValueRow, "");
  state.zeroed = !state.zeroed;
  if (state.zeroed) {
    write_at(kValueRow, kFieldCol, "0");
    // With a tool active the axis is to read 0 for that tool, as after the
    // readout's zero: the position becomes the offset, a preset for the
    // compensation.
    const long double tool = tool_offset(axis.number);
    {
      // One step for the handler: the position and the error count are
      // taken and cleared together.
      HandlerHeldOff off;
      const long double lag = std::fabs(axis.encoder - axis.backlash.value);
      if (lag > 0.25L * axis.backlash.distance) axis.backlash.tension = toggled(axis.backlash.tension);
      if (tool != 0) {
        axis.lash_preset = 1;
      } else {
        axis.lash_zeroed = 1;
      }
      state.saved_position = axis.encoder;
      axis.backlash.value = tool;
      // As the readout's zero: kept in vantor.state at once.
      set_position(axis.number, tool);
      state.saved_errors = zero_errors(axis.number, kEverySet);
    }
    show_tension(axis);
    state.zero_text = "Now Zero    ";
  } else {
    {
      // Position and error baselines come back together, as they went;
      // errors counted since the zero stay counted.
      HandlerHeldOff off;
      set_position(axis.number, state.saved_position);
      restore_errors(axis.number, state.saved_errors);
    }
    write_at(kValueRow, kFieldCol, general_text(state.saved_position).text);
    axis.lash_zeroed = 0;
    axis.backlash.tension = state.saved_tension[axis.number - 1];
    show_tension(axis);
    state.zero_text = "Zero Undone";
  }
  show_field(kZeroRow, state.zero_text);
}

// An entry on the editor row; false when it was abandoned (Esc, or -99999
// typed).
bool entered(const char* prompt, long double& value) {
  value = edit_real(kEntryRow, kEntryCol, prompt);
  return value != kEditRealCancel;
}

void enter_unit(const Axis& axis) {
  long double unit = 0;
  if (!entered("Enter counting unit ", unit)) return;
  set_unit(axis.number, unit);
  show_unit(axis);
}

void enter_current_value(const Axis& axis, MasterModeState& state) {
  long double value = 0;
  if (!entered("Change current value to ", value)) return;
  state.zero_text = "";
  show_field(kZeroRow, state.zero_text);
  show_field(kValueRow, field_text(value, 6).text);
  // With a tool offset or diameter mode on, the readout is to show what was
  // typed: the position is the value at which it reads that.
  const long double position = reading_extended(axis.number) ? value_for_reading(axis.number, value) : value;
  set_position(axis.number, position);
  axis.lash_preset = 1;
  axis.backlash.value = position;
}

void enter_lash_distance(const Axis& axis) {
  long double distance = 0;
  if (!entered("Amount of backlash ", distance)) return;
  show_field(kDistanceRow, field_text(distance, 6).text);
  axis.backlash.distance = distance;
}

}  // namespace

void master_mode_screen(char letter) {
  const Axis axis = axis_by_letter(letter);
  MasterModeState state{};
  state.saved_tension[0] = backlash_X.tension;
  state.saved_tension[1] = backlash_Y.tension;
  state.saved_tension[2] = backlash_Z.tension;
  state.zeroed = false;
  state.zero_text = "";
  draw_page(axis, state);
  for (;;) {
    switch (pc::read_key()) {
      case pc::ctrl_key('d'):
        debug_panel = toggled(debug_panel);
        break;
      case 's':
        next_decimals(axis);
        break;
      case pc::kKeyF2:  // also "<"
        conversion_setup(axis.letter);
        draw_page(axis, state);
        break;
      case 'c':
        flip_count_direction(axis);
        break;
      case 'p':
        axis.counter.errors_shown = toggled(axis.counter.errors_shown);
        show_errors_shown(axis);
        break;
      case 'u':
        enter_unit(axis);
        break;
      case 'b':
        axis.backlash.on = toggled(axis.backlash.on);
        show_field(kBacklashRow, axis.backlash.on == 1 ? "On " : "Off");
        break;
      case 't':
        axis.backlash.tension = toggled(axis.backlash.tension);
        show_tension(axis);
        break;
      case 'r':
        zero_or_undo(axis, state);
        break;
      case 'v':
        enter_current_value(axis, state);
        break;
      case 'l':
        enter_lash_distance(axis);
        break;
      case pc::kKeyEsc:
        return;
      default:
        break;
    }
  }
}

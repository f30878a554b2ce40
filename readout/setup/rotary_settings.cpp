// The rotary settings page. On a rotary axis the position counts encoder
// steps (unit 1) and the angle is 360 x position / steps per turn. Whatever
// the port interrupt handler also reads or writes (position, revolutions,
// error count, phase history, direction, rotary flag, steps per turn) is
// changed with the handler held off.
#include "readout/setup/rotary_settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/rotary.h"
#include "readout/display/angle_text.h"
#include "readout/display/editor.h"
#include "readout/setup/angle_entry.h"
#include "readout/display/setup_text.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

using namespace setup;

constexpr int kColumns = 40;
constexpr int kRotaryRow = 5;
constexpr int kZeroRow = 7;
constexpr int kAngleRow = 9;
constexpr int kFormatRow = 11;
constexpr int kCountsRow = 13;
constexpr int kRevsRow = 15;
constexpr int kDirectionRow = 17;
constexpr int kValueCol = 25;
constexpr int kAngleWidth = 14;
// Cells from the value column to the end of the row.
constexpr int kRowRest = kColumns - kValueCol + 1;

constexpr int kPromptRow = 19;
constexpr int kEditRow = 21;
constexpr int kAngleEntryRow = 22;
constexpr int kAngleEntryCol = 15;

// 1/360 rounded to the real's 64-bit mantissa.
constexpr long double kOneOver360 = 1.0L / 360;

// The page's own state, discarded when it closes (a redraw keeps it).
struct RotaryState {
  bool zeroed;                 // the zero toggle
  long double saved_position;  // the position before the last zero
  int16_t saved_revolutions;
  ErrorBaselines saved_errors;
};

struct Label {
  const char* text;
  int hot_col;
  const char* hot;
};

// From row 5, one every second row.
constexpr Label kLabels[] = {
    {"    Rotary Counting", 12, "C"},     {"    Reset to Zero", 5, "R"},
    {"    Current Value", 13, "V"},       {"    Display   ", 8, "p"},
    {"    Num. in 360 degrees", 5, "N"},  {"    Show Revolutions", 5, "S"},
    {"    Count Direction", 11, "D"},
};

// 1 becomes 0, anything else 1 (a hand-edited file may hold others).
int16_t toggled(int16_t flag) { return flag == 1 ? 0 : 1; }

struct AngleField {
  char text[48];
};

// The angle of `position` as the page shows it: degrees, minutes and
// seconds, or decimal degrees to six significant digits. A text that would
// not fit the rest of the row shows the overflow marker instead.
AngleField angle_field(const Axis& axis, long double position) {
  AngleField out{};
  if (axis.counts_360 == 0) {
    std::snprintf(out.text, sizeof out.text, "%s", kNoAngleText);
    return out;
  }
  const long double angle = 360 * position / static_cast<long double>(axis.counts_360);
  if (axis.angle_format == 1) {
    std::snprintf(out.text, sizeof out.text, "%s", angle_text(angle).text);
  } else {
    std::snprintf(out.text, sizeof out.text, "%.6Lg", angle);
  }
  if (std::strlen(out.text) > static_cast<size_t>(kRowRest)) {
    std::snprintf(out.text, sizeof out.text, "%s", kOverflowText);
  }
  return out;
}

// A value written where 11 blanks from column 25 left the position. One
// too long for the cells left on the row (a count such as -25536) moves
// left until it ends at the last column, instead of running onto the next
// row in two pieces.
void write_after_blanks(int row, const char* text) {
  const int length = static_cast<int>(std::strlen(text));
  const int col = kValueCol + 11;
  pc::set_position(row, col + length - 1 > kColumns ? kColumns - length + 1 : col);
  pc::write_text(text);
}

void draw_labels() {
  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  pc::set_position(kRotaryRow, 1);
  for (const Label& label : kLabels) {
    pc::write_text(label.text);
    pc::write_text("\n\n");
  }
  pc::text_color(pc::kRed);
  int row = kRotaryRow;
  for (const Label& label : kLabels) {
    write_at(row, label.hot_col, label.hot);
    row += 2;
  }
  pc::text_color(pc::kBlack);
  write_at(25, 1, "                        Esc to return");
}

void draw_values(const Axis& axis) {
  pc::text_color(pc::kYellow);
  blank(kAngleRow, kValueCol, kAngleWidth);
  write_at(kRotaryRow, kValueCol, axis.rotary == 1 ? "ON " : "OFF");
  write_at(kAngleRow, kValueCol, angle_field(axis, read_position(axis.number)).text);
  write_at(kFormatRow, kValueCol, axis.angle_format == 1 ? "minutes, secs   " : "decimal degrees ");
  blank(kCountsRow, kValueCol, 11);
  write_after_blanks(kCountsRow, std::to_string(axis.counts_360).c_str());
  blank(kRevsRow, kValueCol, 11);
  pc::write_text(axis.show_revs == 1 ? "ON" : "OFF");
  blank(kDirectionRow, kValueCol, 11);
  pc::write_text(axis.counter.direction == 1 ? "+" : "-");
}

void draw_page(const Axis& axis) {
  pc::clear_window();
  pc::set_window(1, 1, 25, kColumns);
  pc::text_background(pc::kLightGrey);
  pc::clear_window();
  pc::text_color(pc::kWhite);
  pc::text_background(pc::kBlue);
  blank(1, 1, kColumns);
  pc::set_position(1, 10);
  pc::write_textf("%c Axis Rotary Settings \n\n\n\n", axis.name);
  draw_labels();
  draw_values(axis);
}

void zero_or_undo(const Axis& axis, RotaryState& state) {
  pc::set_position(kAngleRow, kValueCol);
  state.zeroed = !state.zeroed;
  if (state.zeroed) {
    pc::write_text("0             ");
    {
      HandlerHeldOff off;
      state.saved_revolutions = axis.revolutions;
      axis.revolutions = 0;
      state.saved_position = axis.encoder;
      // The samplers' rotary history stands at 0 with it, and vantor.state
      // keeps it at once.
      set_position(axis.number, 0);
      state.saved_errors = zero_errors(axis.number, kEverySet);
    }
    write_at(kZeroRow, kValueCol, "Now Zero    ");
  } else {
    {
      HandlerHeldOff off;
      set_position(axis.number, state.saved_position);
      axis.revolutions = state.saved_revolutions;
      restore_errors(axis.number, state.saved_errors);
    }
    write_at(kZeroRow, kValueCol, "Zero Undone ");
    write_at(kAngleRow, kValueCol, angle_field(axis, state.saved_position).text);
  }
}

void enter_angle(const Axis& axis) {
  pc::show_cursor();
  pc::set_position(kPromptRow, 1);
  long double answer = 0;
  if (axis.angle_format == 1) {
    blank(kAngleEntryRow, kAngleEntryCol, 12);
    answer = angle_entry("   Enter degrees, minutes, seconds\n   Seperate by comas and no spaces\n",
                         kPromptRow, 1, kAngleEntryRow, kAngleEntryCol);
  } else {
    blank(kEditRow, 1, 44);
    answer = edit_real(kEditRow, kValueCol, "Enter decimal degrees ");
  }
  if (answer != kEditRealCancel) {
    // The revolution count stays as it is.
    set_position(axis.number, static_cast<long double>(axis.counts_360) * answer * kOneOver360);
  }
  pc::hide_cursor();
}

void enter_counts(const Axis& axis) {
  pc::show_cursor();
  blank(kEditRow, 1, 44);
  const int col = axis.number == 1 ? 29 : 34;
  const long double answer = edit_real(kEditRow, static_cast<int16_t>(col), "# of counts in 360 degrees ");
  if (answer != kEditRealCancel) set_counts_360(axis.number, truncated_low16(answer));
  pc::hide_cursor();
}

}  // namespace

void rotary_settings_screen(char letter) {
  const Axis axis = axis_by_letter(letter);
  RotaryState state{};
  state.zeroed = false;
  draw_page(axis);
  for (;;) {
    switch (pc::read_key()) {
      case 'c':
        set_rotary(axis.number, toggled(axis.rotary));
        draw_page(axis);
        break;
      case 'r':
        zero_or_undo(axis, state);
        break;
      case 'v':
        enter_angle(axis);
        draw_page(axis);
        break;
      case 'p':
        axis.angle_format = toggled(axis.angle_format);
        draw_page(axis);
        break;
      case 'n':
        enter_counts(axis);
        draw_page(axis);
        break;
      case 's':
        axis.show_revs = toggled(axis.show_revs);
        draw_page(axis);
        break;
      case 'd':
        flip_direction(axis.number, axis.counter.direction < 1 ? 1 : 0, false);
        draw_page(axis);
        break;
      case pc::kKeyEsc:
        return;
      default:
        break;
    }
  }
}

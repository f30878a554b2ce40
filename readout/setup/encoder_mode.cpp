// The encoder mode box: one axis in the selected incremental mode. The
// axis shows its compensated position minus this mode's reference; the box
// sets that reference (zero, undo, a typed value) and reverses the count
// direction. Whatever the port interrupt handler also reads or writes
// (position, phase history, error count, direction) is changed with the
// handler held off.
#include "readout/setup/encoder_mode.h"

#include <cmath>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/editor.h"
#include "readout/display/setup_text.h"
#include "readout/state/axes.h"
#include "readout/state/reading.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

using namespace setup;

// The box, in screen coordinates; everything else is relative to it.
constexpr int kBoxTop = 5, kBoxLeft = 5, kBoxBottom = 20, kBoxRight = 35;
constexpr int kBoxWidth = kBoxRight - kBoxLeft + 1;

constexpr int kZeroRow = 5;
constexpr int kValueRow = 7;
constexpr int kDirectionRow = 9;
constexpr int kEntryRow = 13;
constexpr int kEntryCol = 22;
constexpr int kFieldCol = 18;
constexpr int kFieldWidth = 13;
// The value and the direction sign stand one column into their field.
constexpr int kShownCol = 19;
// Cells from the value's column to the box's right edge.
constexpr int kShownWidth = kBoxWidth - kShownCol + 1;

// The box's own state, discarded when it closes (a redraw keeps it).
struct EncoderModeState {
  bool zeroed;                     // the zero toggle
  long double saved_reference;     // the reference before the last zero
  ErrorBaselines saved_errors;     // the error baselines it moved
  int16_t entry_tension[3];        // X, Y, Z as they were when the box opened
};

// Below 1 becomes 1, anything else 0 (a hand-edited file may hold others).
int16_t toggled(int16_t flag) { return flag < 1 ? 1 : 0; }

// This mode's reference for the axis (mode is 1 to 4 while the box is open).
long double& reference(const Axis& axis) { return mode_zero[mode - 1][axis.number - 1]; }

// The Current Value line: "%.6f" of the value rounded to a double, fitted
// to the cells left before the box's edge, so that it never spills into the
// rows below.
FieldText current_value_text(long double value) {
  return setup::fitted_fixed(value, 6, kShownWidth);
}

void write_direction(int16_t direction) {
  write_at(kDirectionRow, kShownCol, direction == 1 ? "+" : "-");
}

void draw_box(const Axis& axis) {
  blank(25, 1, 38);
  pc::clear_window();
  pc::set_window(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight);
  pc::text_background(pc::kLightGrey);
  pc::clear_window();

  pc::text_color(pc::kWhite);
  pc::text_background(pc::kBlue);
  blank(1, 1, kBoxWidth);
  pc::set_position(1, 8);
  pc::write_textf("Encoder %c  Mode %c\n\n\n\n", axis.name, "ABCD"[mode - 1]);

  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  pc::write_text("   Reset to Zero\n\n");
  pc::write_text("   Current Value\n\n");
  pc::write_text("   Count up/down");
  pc::text_color(pc::kRed);
  write_at(kZeroRow, 4, "R");
  write_at(kValueRow, 12, "V");
  write_at(kDirectionRow, 4, "C");
  pc::text_color(pc::kBlack);
  write_at(16, 1, "                          Esc");

  pc::text_color(pc::kYellow);
  blank(kZeroRow, kFieldCol, kFieldWidth);
  blank(kValueRow, kFieldCol, kFieldWidth);
  blank(kDirectionRow, kFieldCol, kFieldWidth);
  write_direction(axis.counter.direction);
  write_at(kValueRow, kShownCol, current_value_text(axis.backlash.value - reference(axis)).text);
}

void zero_or_undo(const Axis& axis, EncoderModeState& state) {
  blank(kValueRow, kFieldCol, kFieldWidth);
  pc::set_position(kValueRow, kFieldCol);
  state.zeroed = !state.zeroed;
  if (state.zeroed) {
    pc::write_text("0");
    {
      HandlerHeldOff off;
      const long double position = axis.encoder;
      state.saved_reference = reference(axis);
      // With a tool active the axis is to read 0 for that tool.
      reference(axis) = position - tool_offset(axis.number);
      if (std::fabs(position - axis.backlash.value) > 0.25L * axis.backlash.distance) {
        axis.backlash.tension = toggled(axis.backlash.tension);
      }
      axis.backlash.value = position;
      axis.lash_preset = 1;
      state.saved_errors = zero_errors(axis.number, mode);
    }
    write_at(kZeroRow, kFieldCol, "Now Zero    ");
  } else {
    // The zero's re-seed request stays: the zero already put the raw
    // position into backlash_X.value, and the compensation must restart its
    // history from there to agree with it.
    pc::write_textf("%.6Lg", read_position(axis.number) - state.saved_reference);
    write_at(kZeroRow, kFieldCol, "Zero Undone");
    reference(axis) = state.saved_reference;
    restore_errors(axis.number, state.saved_errors);
    axis.lash_zeroed = 0;
    axis.backlash.tension = state.entry_tension[axis.number - 1];
  }
}

void enter_value(const Axis& axis) {
  blank(kEntryRow, 1, 32);
  const long double answer = edit_real(kEntryRow, kEntryCol, "Enter Current Value ");
  if (answer == kEditRealCancel) return;
  // With a tool offset or diameter mode on, the readout is to show what was
  // typed: the reference stands where the axis reads that.
  const long double value = reading_extended(axis.number) ? value_for_reading(axis.number, answer) : answer;
  reference(axis) = read_position(axis.number) - value;
}

void reverse_direction(const Axis& axis) {
  const int16_t direction = axis.counter.direction == 0 ? 1 : 0;
  write_direction(direction);
  // Direction, position and phase history change in one step.
  flip_direction(axis.number, direction, true);
  axis.backlash.value = -axis.backlash.value;
  axis.backlash.direction_flipped = 1;
  axis.backlash.tension = toggled(axis.backlash.tension);
  reference(axis) = -reference(axis);
}

}  // namespace

void encoder_mode_screen(char letter) {
  // Only the modes A to D have a reference to edit.
  if (mode < 1 || mode > 4) return;
  const Axis axis = axis_by_letter(letter);
  EncoderModeState state{};
  state.zeroed = false;
  state.entry_tension[0] = backlash_X.tension;
  state.entry_tension[1] = backlash_Y.tension;
  state.entry_tension[2] = backlash_Z.tension;
  draw_box(axis);
  for (;;) {
    switch (pc::read_key()) {
      case 'r':
        zero_or_undo(axis, state);
        break;
      case 'v':
        enter_value(axis);
        draw_box(axis);
        break;
      case 'c':
        reverse_direction(axis);
        draw_box(axis);
        break;
      case pc::kKeyEsc:
        return;
      default:
        break;
    }
  }
}

/*
 * Asks for an axis, then for inches or millimetres, and stores the answer as that axis's base
 * unit. A rotary axis is turned away before the second question, and a key other than i or m
 * changes nothing.
 */
#include "readout/functions/base_unit.h"

#include <cstdio>

#include "platform/screen/screen.h"
#include "readout/display/message_row.h"
#include "readout/functions/axis_question.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"

namespace {

constexpr int kQuestionRow = 18;
constexpr int kScreenWidth = 40;

// The axis's own question over the first one, centred, on a blanked row.
int ask_base(const Axis& axis) {
  // The text is 24 characters for any one-letter axis name, so (40 - 24) / 2 = 8 spaces go before
  // it.
  char question[kScreenWidth + 1];
  char text[32];
  std::snprintf(text, sizeof text, "Base unit of %c: in or mm", axis.name);
  const int width = static_cast<int>(sizeof "Base unit of X: in or mm") - 1;
  std::snprintf(question, sizeof question, "%*s%s", (kScreenWidth - width) / 2, "", text);
  pc::text_color(pc::kYellow);
  pc::set_position(kQuestionRow, 1);
  message_text("                                        ");
  return ask_on_message_row(question);
}

}  // namespace

void set_base_unit(int axis, int16_t base) {
  // A reference, so clearing it below switches the axis's own conversion off: mode 1 with a new
  // base of millimetres becomes 0, mode 2 stays.
  int16_t& unit_mode = axis_by_number(axis).counter.unit_mode;
  // 1 converts inches to millimetres, 2 millimetres to inches.
  if ((unit_mode == 1 && base != kBaseInch) || (unit_mode == 2 && base != kBaseMm)) unit_mode = 0;
  base_unit_of(axis) = base;
}

void base_unit_question() {
  const char letter = ask_axis("    Base unit of which axis? X, Y or Z");
  if (letter == 0) return;
  const Axis axis = axis_by_letter(letter);
  if (axis.rotary == 1) {
    function_message("A rotary axis counts degrees");
    return;
  }
  const int key = ask_base(axis);
  if (key == 'i') set_base_unit(axis.number, kBaseInch);
  if (key == 'm') set_base_unit(axis.number, kBaseMm);
}

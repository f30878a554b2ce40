#include "readout/functions/half.h"

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/message_row.h"
#include "readout/functions/axis_question.h"
#include "readout/functions/tool_table.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

bool half_axis(int number) {
  const Axis axis = axis_by_number(number);
  if (axis.rotary == 1) return false;
  // The reading before conversion, in the axis's own unit, as last shown.
  const long double reference = mode >= 1 && mode <= 4 ? mode_zero[mode - 1][number - 1] : 0;
  // With a tool active its offset is part of the reading.
  const long double half = (axis.backlash.value - reference - tool_offset(number)) / 2;
  if (mode >= 1 && mode <= 4) {
    mode_zero[mode - 1][number - 1] += half;
  } else if (mode == 0) {
    // A preset of the absolute position; the error count stays, as a half
    // is not a zero.
    HandlerHeldOff off;
    set_position(number, axis.encoder - half);
    axis.backlash.value -= half;
    axis.lash_preset = 1;
  }
  return true;
}

void half_question() {
  const char letter = ask_axis("Half of which axis? X, Y or Z");
  if (letter == 0) return;
  if (!half_axis(axis_by_letter(letter).number)) function_message("Not on a rotary axis");
}

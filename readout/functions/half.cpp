#include "readout/functions/half.h"

#include <cmath>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/message_row.h"
#include "readout/functions/axis_question.h"
#include "readout/functions/tool_table.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

// A quotient this close to a whole number of counts is on that count: the
// division of a position by its count unit leaves noise in the last bits.
constexpr long double kCountNoise = 1e-6L;

// What the half takes off `reading`: half of it, made such that the reading
// left is a whole number of counts, so that the centre reads 0 at a count
// the axis can stand on. Half a count goes away from zero: 3 counts take 2
// off and leave 1.
long double half_of(long double reading, long double unit) {
  if (unit == 0) return reading / 2;
  const long double counts = reading / unit;
  const long double whole = std::round(counts);
  if (std::fabs(counts - whole) < kCountNoise) {
    if (std::fmod(whole, 2) == 0) return reading / 2;
    return (reading + std::copysign(std::fabs(unit), reading)) / 2;
  }
  // Between counts (a tool offset that is not a whole number of them): the
  // nearest whole number of counts to half the reading is left.
  return reading - std::round(counts / 2) * unit;
}

}  // namespace

bool half_axis(int number) {
  const Axis axis = axis_by_number(number);
  if (axis.rotary == 1) return false;
  // The reading before conversion, in the axis's own unit, as last shown.
  const long double reference = mode >= 1 && mode <= 4 ? mode_zero[mode - 1][number - 1] : 0;
  // With a tool active its offset is part of the reading.
  const long double half = half_of(axis.backlash.value - reference - tool_offset(number), axis.unit);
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

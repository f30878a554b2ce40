/*
 * Switches diameter reading axis by axis and marks the axes that have it. The question flips the
 * stored flag, and diameter_factor turns that into a factor of 2 or 1; the marks follow the
 * factor, not the flag.
 */
#include "readout/functions/diameter.h"

#include "platform/screen/screen.h"
#include "readout/display/readout_frame.h"
#include "readout/display/text_at.h"
#include "readout/functions/axis_question.h"
#include "readout/functions/function_keys.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"

namespace {
constexpr int kMarkCol = 12;
}

// A rotary axis gets 1 even with its flag set, so a flag left from linear use has no effect here.
long double diameter_factor(int axis) {
  return diameter_of(axis) == 1 && axis_by_number(axis).rotary != 1 ? 2.0L : 1.0L;
}

void diameter_question() {
  const char letter = ask_axis("       Diameter for which axis? X, Y or Z");
  if (letter == 0) return;
  const Axis axis = axis_by_letter(letter);
  if (axis.rotary == 1) {
    function_message("No diameter on a rotary axis");
    return;
  }
  int16_t& diameter = diameter_of(axis.number);
  diameter = diameter == 1 ? 0 : 1;
}

void draw_diameter_marks() {
  pc::text_color(pc::kLightGrey);
  for (int axis = 1; axis <= 3; ++axis)
    if (diameter_factor(axis) == 2.0L) write_at(kAxisRow[axis - 1], kMarkCol, "D");
}

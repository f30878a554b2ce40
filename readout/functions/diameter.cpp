#include "readout/functions/diameter.h"

#include "platform/screen/screen.h"
#include "readout/display/readout_frame.h"
#include "readout/display/text_at.h"
#include "readout/functions/axis_question.h"
#include "readout/display/message_row.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"

void diameter_question() {
  // Centred on the 40-column row: a longer text would carry its last
  // letter onto the row below.
  const char letter = ask_axis("   Diameter for which axis? X, Y or Z");
  if (letter == 0) return;
  const Axis axis = axis_by_letter(letter);
  if (axis.rotary == 1) {
    function_message("No diameter on a rotary axis");
    return;
  }
  int16_t& diameter = diameter_of(axis.number);
  diameter = diameter == 1 ? 0 : 1;
}

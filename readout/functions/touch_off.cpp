/*
 * Sets an axis's reading from a touch, either latched from a probe or made by hand with an end
 * mill. touch_pass collects probe touches on each readout pass, and touch_off_question later uses
 * them, so a touch must come before the question that needs it. Both ways end in set_reading_at,
 * which works out the change from reading_at and puts it into the selected set's zero or the
 * master position. The kept touches are master positions, so they are shifted along when the
 * master is.
 */
#include "readout/functions/touch_off.h"

#include <cmath>
#include <cstdio>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/backlash.h"
#include "readout/acquire/spare_inputs.h"
#include "readout/display/editor.h"
#include "readout/display/message_row.h"
#include "readout/display/readout_model.h"
#include "readout/display/text_at.h"
#include "readout/functions/axis_question.h"
#include "readout/functions/reference.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/reading.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

constexpr int kQuestionRow = 18;
constexpr int kTouchRow = 20;
constexpr long double kDefaultTipInch = 0.2L;
constexpr long double kDefaultTipMm = 5.0L;

// The two newest touches, as the samplers latched them.
Touches touches{};
uint32_t touches_seen = 0;
char touch_line[64];

int16_t ask_key(const char* question) {
  blank(kQuestionRow, 1, 39);
  return static_cast<int16_t>(ask_on_message_row(question));
}

void probe_touch(int number, bool centre) {
  const int a = number - 1;
  if (centre) {
    if (touches.count < 2) {
      function_message("Touch both sides first");
      return;
    }
    // Touches at 10 and 30 make position 20 read 0, wherever the axis stands by now; their order
    // does not matter.
    set_reading_at(number, (touches.at[0][a] + touches.at[1][a]) / 2, 0);
    return;
  }
  if (touches.count < 1) {
    function_message("No touch latched yet");
    return;
  }
  // Without a direction of approach the side of the edge is unknown, and so is the sign of the
  // tip's radius.
  if (touches.approach[a] == 0) {
    function_message("The axis did not move to the touch");
    return;
  }
  set_reading_at(number, touches.at[0][a], touch_reading(number, touches.approach[a]));
}

// The active tool's diameter, or the one typed (0 for Esc).
long double end_mill_diameter(int number) {
  if (active_tool >= 1 && active_tool <= kToolCount && tools[active_tool].diameter > 0)
    return tools[active_tool].diameter;
  const char* prompt = axis_base(number) == kBaseMm ? "End mill diameter (mm): " : "End mill diameter (in): ";
  // The line editor is no question of the model's: the views show the screen.
  model_leave();
  const long double typed = edit_real(kQuestionRow, 25, prompt);
  // Esc, zero, a negative value and NaN all become 0, which end_mill_touch takes as nothing to
  // set.
  return typed == kEditRealCancel || !(typed > 0) ? 0 : typed;
}

void end_mill_touch(int number) {
  const int16_t side = ask_key("Tool on which side of the edge? + or -");
  if (side != '+' && side != '-') return;
  const long double diameter = end_mill_diameter(number);
  if (diameter == 0) return;
  const long double radius = diameter / 2;
  // The edge becomes 0: a 10 mm tool on its minus side stands at -5. The position is read only
  // now, after the questions are answered.
  set_reading_at(number, read_position(number), side == '+' ? radius : -radius);
}

}  // namespace

long double tip_diameter(int number) {
  // NaN stands for a tip that was never set; the default then follows the axis's base unit.
  if (!std::isnan(probe_tip)) return probe_tip;
  return axis_base(number) == kBaseMm ? kDefaultTipMm : kDefaultTipInch;
}

long double touch_reading(int number, int16_t approach) {
  const long double radius = tip_diameter(number) / 2;
  // Moving in plus, the tip's centre is still below the edge at contact: a 5 mm tip reads -2.5
  // there.
  if (approach > 0) return -radius;
  if (approach < 0) return radius;
  return 0;
}

long double reading_at(int number, long double position) {
  const long double zero = mode >= 1 && mode <= 4 ? mode_zero[mode - 1][number - 1] : 0;
  return position - zero - tool_offset(number);
}

void set_reading_at(int number, long double position, long double wanted) {
  // In a set with zero 100 and no tool offset, position 130 reads 30. To read 5 the change is -25,
  // the zero becomes 125, and 130 - 125 = 5.
  const long double change = wanted - reading_at(number, position);
  if (mode >= 1 && mode <= 4) {
    mode_zero[mode - 1][number - 1] -= change;
    // In a set only the zero has moved, not the position, so the counter has to be marked as
    // changed here.
    held_store(axis_by_number(number).counter.changed, int16_t{1});
    return;
  }
  // The touches kept move with the master position they were taken in.
  for (auto& touch : touches.at) touch[number - 1] += change;
  // Held off so that the handler cannot count a step in the middle of the shift.
  HandlerHeldOff off;
  shift_master(number, change);
}

Touches latched_touches() { return touches; }

void forget_touches() {
  touches = Touches{};
  model_touch("");
}

void touch_pass() {
  if (probe_line == kNoLine) return;
  if (!probe_pass(touches_seen)) return;
  {
    // The handler writes these latches, so it is held off while they are copied; otherwise the
    // axes could come from different touches.
    HandlerHeldOff off;
    for (int a = 0; a < 3; ++a) {
      // The newest touch moves to the older place before it is overwritten; the one before it is
      // dropped.
      touches.at[1][a] = touches.at[0][a];
      touches.at[0][a] = spare_inputs.touch[a];
      touches.approach[a] = spare_inputs.touch_approach[a];
    }
  }
  // Stops at 2, the number of touches kept, whatever the number made.
  if (touches.count < 2) ++touches.count;
  pc::bell();
  draw_touch_cells();
}

void draw_touch_cells() {
  if (touches.count == 0 || debug_panel == 1) return;
  char values[3][16];
  // The readings are worked out at each drawing, so the same touch shows other values after a
  // change of set or tool.
  for (int a = 0; a < 3; ++a)
    std::snprintf(values[a], sizeof values[a], "%.4f",
                  static_cast<double>(reading_at(a + 1, touches.at[0][a])));
  std::snprintf(touch_line, sizeof touch_line, "Touch X%s Y%s Z%s", values[0], values[1], values[2]);
  // Cuts the text to the 39 columns blanked below, so long values cannot run past them; the buffer
  // is longer, so the index is always inside it.
  touch_line[39] = 0;
  pc::text_color(pc::kLightCyan);
  blank(kTouchRow, 1, 39);
  write_at(kTouchRow, 1, touch_line);
  pc::text_color(pc::kLightGrey);
  model_touch(touch_line);
}

void touch_off_question() {
  const char letter = ask_axis("Touch-off of which axis? X, Y or Z");
  if (letter == 0) return;
  const Axis axis = axis_by_letter(letter);
  if (axis.rotary == 1) {
    function_message("Not on a rotary axis");
    return;
  }
  if (probe_line == kNoLine) {
    end_mill_touch(axis.number);
    return;
  }
  const int16_t key = ask_key("Edge: e   Centre of two touches: c");
  // Enter counts as the edge; a key other than these leaves the reading as it was.
  if (key == 'e' || key == pc::kKeyEnter) probe_touch(axis.number, false);
  else if (key == 'c') probe_touch(axis.number, true);
}

/*
 * Arms a search for an axis's reference mark and applies the mark once it has been seen. The flags
 * in `spare_inputs` are shared with the handler, so they are read and changed while it is held
 * off: `searching` is set here, and `found` with the position in `mark_at` is picked up by the
 * pass. A mark then either shifts the axis to agree with `ref_position` or, when teaching, becomes
 * the new `ref_position`, which is saved to the configuration file.
 */
#include "readout/functions/reference.h"

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/spare_inputs.h"
#include "readout/display/message_row.h"
#include "readout/display/readout_frame.h"
#include "readout/display/readout_model.h"
#include "readout/display/text_at.h"
#include "readout/functions/axis_question.h"
#include "readout/state/axes.h"
#include "readout/state/lines_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/store/vantor_cfg.h"

namespace {

constexpr int kPromptRow = 18;
constexpr int kHintRow = 19;
constexpr int kPromptRowBesidePanel = 6;
constexpr int kMarkCol = 1;

// [axis X..Z]: the search teaches instead of setting the position.
bool teaching[3];

const char* const kNoLineText[3] = {"X has no reference line in vantor.cfg",
                                    "Y has no reference line in vantor.cfg",
                                    "Z has no reference line in vantor.cfg"};
const char* const kPrompt[3] = {"Move X over its reference mark", "Move Y over its reference mark",
                                "Move Z over its reference mark"};

// A line of the search's prompt, on the screen and in the model's message.
void prompt_at(int row, const char* text) {
  pc::set_position(row, 1);
  message_text(text);
}

// Gives the lowest axis still searching, 0 to 2, or -1. With several armed at once, this is the
// one the prompt names and the "s" key acts on.
int first_searching() {
  HandlerHeldOff off;
  for (int a = 0; a < 3; ++a)
    if (spare_inputs.searching[a] == 1) return a;
  return -1;
}

// A mark seen: set or taught. The handler is held off.
void take_mark(int a) {
  spare_inputs.found[a] = 0;
  if (teaching[a]) {
    ref_position[a] = spare_inputs.mark_at[a];
  } else {
    // The shift is worked out at the mark, not at the present position, so travel since then is
    // kept: a mark at 12.3 with reference 10 shifts by -2.3, and an axis now at 12.5 goes to 10.2.
    shift_master(a + 1, ref_position[a] - spare_inputs.mark_at[a]);
  }
  referenced[a] = 1;
}

}  // namespace

void shift_master(int number, long double shift) {
  const Axis axis = axis_by_number(number);
  set_position(number, axis.encoder + shift);
  // The stored positions move with the master; one left behind would differ by `shift`, as if the
  // axis had travelled that far.
  axis.backlash.value += shift;
  axis.history.lasttime += shift;
  axis.history.lastlasttime += shift;
  axis.history.lastlastlasttime += shift;
  axis.history.changed_direction_point += shift;
  axis.counter.changed = 1;
}

bool start_reference(int number, bool teach) {
  const int a = number - 1;
  if (a < 0 || a > 2 || ref_line[a] == kNoLine) return false;
  teaching[a] = teach;
  HandlerHeldOff off;
  // Clears a mark left from an earlier search, which the next pass would otherwise take for this
  // one.
  spare_inputs.found[a] = 0;
  spare_inputs.searching[a] = 1;
  return true;
}

void start_all_references() {
  for (int number = 1; number <= 3; ++number) start_reference(number, false);
}

bool reference_searching() { return first_searching() >= 0; }

bool reference_key(int key) {
  const int a = first_searching();
  if (a < 0) return false;
  if (key == pc::kKeyEsc) {
    HandlerHeldOff off;
    for (int16_t& searching : spare_inputs.searching) searching = 0;
    return true;
  }
  if (key == 's') {
    teaching[a] = true;
    return true;
  }
  return false;
}

bool reference_pass() {
  bool taken = false;
  bool taught = false;
  {
    HandlerHeldOff off;
    for (int a = 0; a < 3; ++a) {
      if (spare_inputs.found[a] != 1) continue;
      // Noted before `teaching` is cleared below, since it decides whether the file is written.
      taught = taught || teaching[a];
      take_mark(a);
      teaching[a] = false;
      taken = true;
    }
  }
  // Done after the block ends, so the handler is no longer held off during the file write, and
  // once for all axes taught in this pass.
  if (taught && !save_vantor_cfg()) function_message("vantor.cfg not written: reference not kept");
  return taken;
}

void reference_question() {
  const char letter = ask_axis("Reference mark of which axis? X, Y or Z");
  if (letter == 0) return;
  const int number = axis_by_letter(letter).number;
  if (!start_reference(number, false)) function_message(kNoLineText[number - 1]);
}

void draw_reference_cells() {
  for (int a = 0; a < 3; ++a) {
    if (referenced[a] != 1) continue;
    write_at(kAxisRow[a], kMarkCol, "R");
    model_referenced(a + 1);
  }
  const int a = first_searching();
  if (a < 0) return;
  pc::text_color(pc::kYellow);
  // The debug panel covers rows 15-23: the prompt goes beside it, alone.
  if (debug_panel == 1) {
    prompt_at(kPromptRowBesidePanel, kPrompt[a]);
  } else {
    prompt_at(kPromptRow, kPrompt[a]);
    prompt_at(kHintRow, teaching[a] ? "Teaching the mark (Esc cancels)" : "s: set the reference here, Esc cancels");
  }
  pc::text_color(pc::kLightGrey);
}

#include "readout/functions/function_keys.h"

#include <cstring>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/display/message_row.h"
#include "readout/display/readout_model.h"
#include "readout/display/text_at.h"
#include "readout/functions/base_unit.h"
#include "readout/functions/bolt_circle.h"
#include "readout/functions/calibrate.h"
#include "readout/functions/diameter.h"
#include "readout/functions/half.h"
#include "readout/functions/hole_grid.h"
#include "readout/functions/hole_line.h"
#include "readout/functions/hole_pattern.h"
#include "readout/functions/inch_mm.h"
#include "readout/functions/reference.h"
#include "readout/functions/speed_lines.h"
#include "readout/functions/step_arc.h"
#include "readout/functions/tool_table.h"
#include "readout/functions/touch_off.h"
#include "readout/state/state.h"

namespace {

// F4's second code; by the readout's rule for extended keys ">" acts alike,
// as "Q" does for PgDn and "I" for PgUp.
constexpr int kHalfKey = 62;

// The readout's own keys that act on the readings or open a setup screen.
bool ends_pattern(int key) {
  return key == pc::kKeyF1 || key == pc::kKeyF2 || key == pc::kKeyF3 || key == ' ' || key == 'm' ||
         key == 'x' || key == 'y' || key == 'z';
}

bool x_or_y_rotary() { return rotary_X == 1 || rotary_Y == 1; }

// The form of a new pattern.
void pattern_screen(int key) {
  if (x_or_y_rotary()) {
    function_message("X and Y must be linear axes");
    return;
  }
  model_leave();
  switch (key) {
    case 'b': bolt_circle_screen(); break;
    case 'g': hole_grid_screen(); break;
    case 'a': step_arc_screen(); break;
    default: hole_line_screen(); break;
  }
}

}  // namespace

bool function_key_first(int key) {
  if (!pattern_running()) return false;
  if (key == pc::kKeyEsc) {
    end_pattern();
    return true;
  }
  if (ends_pattern(key)) end_pattern();
  return false;
}

bool function_key(int key) {
  switch (key) {
    // The questions stand on the readout's own screen, and the views that
    // draw the readout their own way show them with it.
    case kHalfKey:
      end_pattern();
      half_question();
      return true;
    case 'f':
      switch_speed_lines();
      return true;
    // A pattern's targets are readings: a change of what X and Y read
    // (their unit, diameter, scale or tool) ends it.
    case 'i':
      end_pattern();
      switch_inch_mm();
      return true;
    case 'd':
      end_pattern();
      diameter_question();
      return true;
    case 'k':
      end_pattern();
      calibration_question();
      return true;
    case 'n':
      reference_question();
      return true;
    case 'p':
      end_pattern();
      touch_off_question();
      return true;
    case 'u':
      end_pattern();
      base_unit_question();
      return true;
    case 't':
      end_pattern();
      model_leave();
      tools_screen();
      return true;
    // A pattern taken at the form replaces the one running; Esc there
    // leaves that one running as it was.
    case 'b':
    case 'l':
      pattern_screen(key);
      return true;
    // A grid or an arc typed replaces the pattern running; Esc at its form
    // leaves that one running.
    case 'g':
    case 'a':
      pattern_screen(key);
      return true;
    case pc::kKeyPgDn:
    case pc::kKeyPgUp:
      if (!pattern_running()) return false;
      step_hole(key == pc::kKeyPgDn ? 1 : -1);
      return true;
    default:
      return false;
  }
}

void draw_function_cells() {
  // A pattern drives X and Y as linear axes: one made rotary meanwhile (by
  // the rotary question) ends it.
  if (x_or_y_rotary()) end_pattern();
  draw_hole_line();
  draw_reference_cells();
  draw_touch_cells();
  draw_message_row();
}

void function_pass() {
  speed_lines_pass();
  touch_pass();
}

#include "readout/functions/function_keys.h"

#include "platform/screen/screen.h"
#include "readout/functions/calibrate.h"
#include "readout/functions/diameter.h"
#include "readout/functions/inch_mm.h"
#include "readout/functions/speed_lines.h"
#include "readout/functions/tool_table.h"

bool function_key(int key) {
  switch (key) {
    case 'i':
      switch_inch_mm();
      return true;
    case 'f':
      switch_speed_lines();
      return true;
    case 'd':
      pc::zoom_spans_clear();  // the question is drawn on the readout
      diameter_question();
      return true;
    case 'k':
      pc::zoom_spans_clear();
      calibration_question();
      return true;
    case 't':
      pc::zoom_spans_clear();
      tools_screen();
      return true;
    default:
      return false;
  }
}

void function_marks() {
  draw_diameter_marks();
  draw_tool_mark();
  speed_lines_frame();
}

void function_pass() { speed_lines_pass(); }

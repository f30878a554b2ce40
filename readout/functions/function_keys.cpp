#include "readout/functions/function_keys.h"

#include <cstring>

#include "platform/screen/screen.h"
#include "readout/display/text_at.h"
#include "readout/functions/calibrate.h"
#include "readout/functions/diameter.h"
#include "readout/functions/half.h"
#include "readout/functions/inch_mm.h"
#include "readout/functions/speed_lines.h"
#include "readout/functions/tool_table.h"

namespace {

// The row of the readout's questions, which also carries the functions'
// messages, centred.
constexpr int kMessageRow = 18;
constexpr int kScreenWidth = 40;

// F4's second code; by the readout's rule for extended keys ">" acts alike.
constexpr int kHalfKey = 62;

const char* pending_message = nullptr;

}  // namespace

void function_message(const char* text) { pending_message = text; }

bool function_key_first(int) { return false; }

bool function_key(int key) {
  switch (key) {
    case kHalfKey:
      // The question stands on the readout's own screen: no enlarged values
      // over it.
      pc::zoom_spans_clear();
      half_question();
      return true;
    case 'i':
      switch_inch_mm();
      return true;
    case 'f':
      switch_speed_lines();
      return true;
    case 'd':
      pc::zoom_spans_clear();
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

void draw_function_cells() {
  if (pending_message != nullptr) {
    const int width = static_cast<int>(std::strlen(pending_message));
    pc::text_color(pc::kYellow);
    write_at(kMessageRow, (kScreenWidth - width) / 2 + 1, pending_message);
    pc::text_color(pc::kLightGrey);
    pending_message = nullptr;
  }
}

void function_marks() {
  draw_diameter_marks();
  draw_tool_mark();
  speed_lines_frame();
}

void function_pass() { speed_lines_pass(); }

#include "readout/functions/axis_question.h"

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace {
constexpr int kQuestionRow = 18;
}

char ask_axis(const char* question) {
  pc::text_color(pc::kYellow);
  pc::set_position(kQuestionRow, 1);
  pc::write_text(question);
  pc::set_position(kQuestionRow, 1);
  // The whole key, so that an extended key's second code is not taken as
  // a readout key afterwards.
  const int key = pc::wait_key();
  return key == 'x' || key == 'y' || key == 'z' ? static_cast<char>(key) : 0;
}

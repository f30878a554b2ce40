#include "readout/functions/axis_question.h"

#include "readout/display/message_row.h"

char ask_axis(const char* question) {
  // The whole key, so that an extended key's second code is not taken as
  // a readout key afterwards.
  const int key = ask_on_message_row(question);
  return key == 'x' || key == 'y' || key == 'z' ? static_cast<char>(key) : 0;
}

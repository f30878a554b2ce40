#include "readout/display/message_row.h"

#include <cstring>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/display/readout_model.h"

namespace {

// The row of the readout's questions, which also carries the functions'
// messages, centred.
constexpr int kMessageRow = 18;
constexpr int kScreenWidth = 40;

const char* pending_message = nullptr;

}  // namespace

void function_message(const char* text) { pending_message = text; }

void draw_message_row() {
  if (pending_message == nullptr) return;
  const int width = static_cast<int>(std::strlen(pending_message));
  pc::text_color(pc::kYellow);
  pc::set_position(kMessageRow, (kScreenWidth - width) / 2 + 1);
  message_text(pending_message);
  pc::text_color(pc::kLightGrey);
  pending_message = nullptr;
}

int ask_on_message_row(const char* question) {
  pc::text_color(pc::kYellow);
  pc::set_position(kMessageRow, 1);
  message_text(question);
  pc::set_position(kMessageRow, 1);
  model_asking(true);
  model_publish();
  const int key = pc::wait_key();
  model_asking(false);
  return key;
}

void message_text(const char* text) {
  model_message(pc::position_row(), pc::position_col(), text);
  pc::write_text(text);
}

#include "readout/display/message_row.h"

#include <cstring>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/backlash.h"
#include "readout/display/readout_model.h"
#include "readout/state/state.h"

namespace {

// The row of the readout's questions, which also carries the functions'
// messages, centred. While the debug panel covers it, they go to a row that
// nothing else of the readout writes.
constexpr int kMessageRow = 18;
constexpr int kMessageRowBesidePanel = 6;
static_assert(kMessageRowBesidePanel < kDebugPanelTop || kMessageRowBesidePanel > kDebugPanelBottom);
constexpr int kScreenWidth = 40;

const char* pending_message = nullptr;

}  // namespace

void function_message(const char* text) { pending_message = text; }

void draw_message_row() {
  if (pending_message == nullptr) return;
  const int width = static_cast<int>(std::strlen(pending_message));
  const int row = debug_panel == 1 ? kMessageRowBesidePanel : kMessageRow;
  pc::text_color(pc::kYellow);
  pc::set_position(row, (kScreenWidth - width) / 2 + 1);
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

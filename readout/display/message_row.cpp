#include "readout/display/message_row.h"

#include <cstring>

#include "platform/screen/screen.h"
#include "readout/display/text_at.h"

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
  write_at(kMessageRow, (kScreenWidth - width) / 2 + 1, pending_message);
  pc::text_color(pc::kLightGrey);
  pending_message = nullptr;
}

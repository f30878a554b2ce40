#include "readout/display/message_row.h"

#include <cstring>

#include "platform/screen/screen.h"
#include "readout/acquire/backlash.h"
#include "readout/display/text_at.h"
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
  write_at(row, (kScreenWidth - width) / 2 + 1, pending_message);
  pc::text_color(pc::kLightGrey);
  pending_message = nullptr;
}

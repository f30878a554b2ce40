/*
 * Shows the error log in pages: each turn of the loop redraws the whole screen from the log as it
 * then stands, waits for a key and moves the index of the top entry, so a rise logged meanwhile
 * appears only after a key.
 */
#include "readout/screens/e_log_page.h"

#include <string>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/display/text_at.h"
#include "readout/store/error_log.h"

namespace {

constexpr int kFirstRow = 3, kLastRow = 23;
constexpr int kPerPage = kLastRow - kFirstRow + 1;
constexpr int kWidth = 80;

void draw_page(int first) {
  pc::text_background(pc::kBlack);
  pc::clear_window();
  pc::text_background(pc::kRed);
  pc::text_color(pc::kYellow);
  blank(1, 1, kWidth);
  write_at(1, 2, "E LOG");
  const auto& lines = error_log_lines();
  char count[48];
  std::snprintf(count, sizeof count, "%zu rises kept, newest first", lines.size());
  // Placed so that the text ends in column 78 whatever its length.
  write_at(1, kWidth - 1 - static_cast<int>(std::string(count).size()), count);
  pc::text_background(pc::kBlack);
  pc::text_color(pc::kLightGrey);
  if (lines.empty()) write_at(kFirstRow, 1, "No E since start");
  for (int i = 0; i < kPerPage && first + i < static_cast<int>(lines.size()); ++i)
    write_at(kFirstRow + i, 1, lines[static_cast<size_t>(first + i)].text.substr(0, kWidth - 1).c_str());
  const std::string& failure = error_log_failure();
  if (!failure.empty()) {
    pc::text_color(pc::kLightRed);
    write_at(24, 1, failure.substr(0, kWidth - 1).c_str());
  }
  pc::text_color(pc::kWhite);
  write_at(25, 1, "Esc back  PgUp/PgDn page");
}

}  // namespace

void e_log_page() {
  int first = 0;
  for (;;) {
    draw_page(first);
    int key = pc::wait_key();
    // Read after the wait, since the log may have grown during it.
    const int lines = static_cast<int>(error_log_lines().size());
    if (key == pc::kKeyEsc) return;
    // Moves only if an entry lies beyond this page: with 50 entries the top goes 0, 21, 42 and
    // stays there.
    if (key == pc::kKeyPgDn && first + kPerPage < lines) first += kPerPage;
    if (key == pc::kKeyPgUp) first = first >= kPerPage ? first - kPerPage : 0;
  }
}

/*
 * The state of the writes is compared with what the title and the row last showed, and whichever
 * is out of date is drawn again. Each has its own remembered state, since the title can change
 * while no row is on screen. Until kept_notice_title has supplied a function to show it, the title
 * is left alone and only the row is drawn.
 */
#include "readout/display/kept_notice.h"

#include <cerrno>

#include "platform/screen/screen.h"
#include "readout/display/text_at.h"
#include "readout/state/kept_writes.h"

namespace {

// What the notice shows now and what was drawn: the title's and one row's.
struct Shown {
  bool failing = false;
  int error = 0;
  bool operator==(const Shown&) const = default;
};

std::string g_title;
TitleShower g_show = nullptr;
Shown g_in_title;
int g_drawn_row = 0, g_drawn_col = 0, g_drawn_length = 0;
Shown g_on_row;

// The error counts as 0 while writes succeed, so a leftover errno never looks like a change.
Shown now() { return {kept_writes.failing == 1, kept_writes.failing == 1 ? kept_writes.error : 0}; }

// Why in a few words, from the write's errno: what the operator can mend.
const char* reason_of(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return "disk full";
    case EROFS: return "folder read-only";
    case EACCES:
    case EPERM: return "folder not writable";
    case EMFILE:
    case ENFILE: return "no descriptor free";
    case EIO: return "disk error";
    default: return "write fails";
  }
}

void show_title() {
  g_in_title = now();
  std::string title = g_title;
  if (g_in_title.failing) title += std::string(" - positions not kept (") + reason_of(g_in_title.error) + ")";
  g_show(title);
}

}  // namespace

void kept_notice_title(const std::string& title, TitleShower show) {
  g_title = title;
  g_show = show;
  if (g_show) show_title();
}

std::string kept_notice_text() {
  if (kept_writes.failing != 1) return "";
  return std::string("Positions not kept: ") + reason_of(kept_writes.error);
}

void draw_kept_notice(int row) {
  const int was_row = pc::position_row(), was_col = pc::position_col();
  const int was_color = pc::current_text_color(), was_background = pc::current_text_background();
  const std::string text = kept_notice_text();
  // Blanks first, in the row's own background, where the notice stood.
  if (g_drawn_row == row && g_drawn_length > 0) {
    // The upper four bits of a cell's attribute are its background.
    pc::text_background(pc::screen_cell(row, g_drawn_col).attr >> 4);
    blank(row, g_drawn_col, g_drawn_length);
  }
  // The remembered length belongs to one row. On moving to another, the old text is forgotten, not
  // blanked.
  g_drawn_row = row;
  g_drawn_length = 0;
  if (!text.empty()) {
    const int length = static_cast<int>(text.size());
    // Columns count from 1. On 40 columns the longest notice, 39 characters, starts at column 1,
    // and the 29 of "disk full" start at column 6.
    const int col = (pc::screen_columns() - length) / 2 + 1;
    pc::text_background(pc::screen_cell(row, col).attr >> 4);
    pc::text_color(pc::kLightRed);
    write_at(row, col, text.c_str());
    g_drawn_col = col;
    g_drawn_length = length;
  }
  g_on_row = now();
  pc::text_color(was_color);
  pc::text_background(was_background);
  pc::set_position(was_row, was_col);
}

void kept_notice_pass(int row) {
  if (g_show && !(g_in_title == now())) show_title();
  // Only the remembered states are compared, not the cells, so a screen cleared with the same row
  // in use needs draw_kept_notice called directly.
  if (row != 0 && (g_drawn_row != row || !(g_on_row == now()))) draw_kept_notice(row);
}

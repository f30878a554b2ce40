#include "readout/frame/main_menu.h"

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/screens/line_monitor.h"
#include "readout/screens/readout.h"
#include "readout/display/kept_notice.h"
#include "readout/display/text_at.h"
#include "readout/frame/dialogs.h"
#include "readout/frame/port_irq.h"
#include "readout/setup/help_viewer.h"
#include "readout/state/state.h"

namespace {

// A frame cell: painted with a space in the current colours, then its CP437
// character through the standard output stream.
void frame_cell(int row, int col, const char* character) {
  blank(row, col, 1);
  pc::set_position(row, col);
  pc::out_text(character);
}

void draw_frame() {
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kRed);
  frame_cell(24, 2, "\xC8");   // ╚
  frame_cell(24, 79, "\xBC");  // ╝
  for (int row = 2; row <= 23; ++row) {
    frame_cell(row, 2, "\xBA");  // ║
    frame_cell(row, 79, "\xBA");
  }
  for (int col = 3; col <= 78; ++col)
    if (col < 59 || col > 71) frame_cell(24, col, "\xCD");  // ═
}

void draw_panel() {
  pc::text_background(pc::kLightGrey);
  for (int row = 5; row <= 19; ++row) blank(row, 15, 50);
  pc::text_background(pc::kBlack);
  blank(20, 15, 51);
  for (int row = 5; row <= 19; ++row) blank(row, 65, 1);
}

// The menu's items at column 28, every second row from 6; each one's hot
// letter is its first.
constexpr int kItemCol = 28;
constexpr const char* kItems[] = {"Read Encoders", "Zero All Encoders", "LPT Port", "IRQ Settings",
                                  "Time Display",  "Help",              "About"};

int item_row(int index) { return 6 + 2 * index; }

void draw_items() {
  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  int index = 0;
  for (const char* item : kItems) write_at(item_row(index++), kItemCol, item);
  if (irq_on == 1) write_at(19, 55, "IRQ ON");
  if (irq_on == 0) write_at(19, 55, "IRQ OFF");
  pc::text_color(pc::kRed);
  index = 0;
  for (const char* item : kItems) {
    const char hot[2] = {item[0], 0};
    write_at(item_row(index++), kItemCol, hot);
  }
  write_at(19, 59, "O");
}

// Row 4: which port and which interrupt line are chosen.
void draw_port_line() {
  pc::text_color(pc::kLightGrey);
  pc::set_position(4, 62);
  if (lpt_base == 888)
    pc::out_text("LPT1 ");
  else if (lpt_base == 632)
    pc::out_text("LPT2 ");
  else if (lpt_base == 956)
    pc::out_text("LPT3 ");
  else
    pc::out_textf("decimal %d ", lpt_base);
  if (irq_mask == 0x80) pc::out_text("IRQ7");
  if (irq_mask == 0x20) pc::out_text("IRQ5");
  pc::out_flush();
}

// The cursor is hidden before the mode is set, and again after it: the mode
// set shows it, as the video BIOS does, and the menu is no place to type.
void draw_main_menu() {
  pc::hide_cursor();
  pc::set_video_mode(pc::VideoMode::text80);
  pc::hide_cursor();
  pc::text_background(pc::kBlue);
  pc::clear_window();
  pc::set_position(24, 60);
  pc::out_text("Esc to Quit");
  pc::out_flush();
  pc::text_background(pc::kRed);
  blank(1, 2, 78);
  pc::text_color(pc::kYellow);
  write_at(1, 19, "DIGITAL READOUT  Quadrature encoder reader");
  draw_frame();
  draw_panel();
  draw_items();
  draw_port_line();
  draw_kept_notice(kMenuNoticeRow);
}

void read_encoders() {
  if (irq_on == 1) port_irq_on();
  readout();
}

// The line monitor counts as the readout does: the handler goes on first
// in interrupt mode.
void watch_lines() {
  if (irq_on == 1) port_irq_on();
  line_monitor();
}

}  // namespace

namespace {

// Key waits sample the port while the menu runs (and stop with it).
struct SamplingInKeyWaits {
  SamplingInKeyWaits() { keep_sampling_in_key_waits(true); }
  ~SamplingInKeyWaits() { keep_sampling_in_key_waits(false); }
};

}  // namespace

void main_menu() {
  SamplingInKeyWaits sampling;
  for (;;) {
    draw_main_menu();
    notice_row_in_key_waits(kMenuNoticeRow);
    int key = pc::read_key();
    notice_row_in_key_waits(0);
    pc::show_cursor();
    switch (key) {
      case 'r': read_encoders(); break;
      case 'w': watch_lines(); break;
      case 'z': zero_all_dialog(); break;
      case 'l': lpt_port_dialog(); break;
      case 'i': irq_settings_dialog(); break;
      case 't': time_display_dialog(); break;
      case 'h': help_viewer(); break;
      case 'a': case 'A': about_box(); break;
      case 'o': case 'O': toggle_irq(); break;
      case pc::kKeyEsc: case 'q':
        if (confirm_exit() == 1) return;
        break;
      default: break;  // includes the leading 0 of an extended key
    }
  }
}

void large_dialog_panel() {
  shadowed_panel(3, 10, 23, 70);
  pc::text_color(pc::kWhite);
  pc::show_cursor();
}

void about_box() {
  large_dialog_panel();
  write_at(1, 14, "Version 3.02");
  pc::text_color(pc::kRed);
  write_at(7, 3, "This program will make your computer into a Vantor");
  write_at(8, 3, "indexing reader for three 5V encoders.  See vantor.txt");
  write_at(9, 3, "and no_irq.gif for attaching encoders to your LPT port.");
  pc::hide_cursor();
  write_at(20, 17, "Press any key to continue...");
  pc::wait_key();
}

int16_t confirm_exit() {
  pc::hide_cursor();
  pc::text_background(pc::kRed);
  pc::text_color(pc::kYellow);
  blank(11, 18, 44);
  write_at(12, 18, "     Are you sure you want to exit? y/n     ");
  blank(13, 18, 44);
  pc::text_background(pc::kBlack);
  blank(14, 18, 44);
  for (int row = 11; row <= 13; ++row) blank(row, 61, 1);
  // Any key but "y" only closes the box: an extended key is taken whole, so
  // that its second code (End's is "O") does not act in the menu.
  return pc::wait_key() == 'y' ? 1 : 0;
}

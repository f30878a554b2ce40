#include "readout/frame/dialogs.h"

#include <cmath>
#include <cstdint>

#include "platform/pc/io.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/display/editor.h"
#include "readout/display/text_at.h"
#include "readout/frame/port_irq.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

constexpr int kLastRow = 15;  // of the dialog's window

void esc_to_cancel() { write_at(kLastRow, 36, " Esc to Cancel"); }

// A key the dialog does not expect: nothing changes.
void nothing_done() {
  blank(11, 9, 27);
  write_at(13, 3, "Nothing done!    Press any key to continue...");
  pc::wait_key();
}

// The custom port entry: the nearest whole number, kept as a 16-bit word
// (modulo 65536), so that 1000.6 selects 1001 and 70000 selects 4464.
int16_t port_word(long double entry) {
  long double whole = std::fmod(std::round(entry), 65536.0L);
  if (whole < 0) whole += 65536.0L;
  return static_cast<int16_t>(static_cast<uint16_t>(whole));
}

}  // namespace

void shadowed_panel(int top, int left, int bottom, int right) {
  pc::text_background(pc::kBlack);
  pc::set_window(top, left, bottom, right);
  pc::clear_window();
  pc::text_background(pc::kLightGrey);
  pc::set_window(top, left, bottom - 1, right - 1);
  pc::clear_window();
}

void dialog_panel() { shadowed_panel(5, 15, 20, 65); }

void irq_settings_dialog() {
  port_irq_off();
  dialog_panel();
  pc::text_color(pc::kBlack);
  pc::show_cursor();
  write_at(5, 9, "Interrupt is now set at:           ");
  pc::set_position(5, 34);
  if (irq_mask == 0x80) pc::out_text("IRQ 7\n\n");
  if (irq_mask == 0x20) pc::out_text("IRQ 5\n\n");
  pc::out_flush();
  write_at(7, 9, "Two IRQs are available 5 and 7");
  pc::text_color(pc::kYellow);
  esc_to_cancel();
  write_at(10, 9, "Choose which IRQ to use: ");
  int key = pc::read_key_echo();
  if (key == '7') {
    irq_mask = 0x80;
    irq_vector = 15;
  } else if (key == '5') {
    irq_mask = 0x20;
    irq_vector = 13;
  } else if (key != pc::kKeyEsc) {
    pc::hide_cursor();
    nothing_done();
  }
  // The menus sample no more once the handler is back, on the line chosen.
  install_handler_if_irq_on();
}

void lpt_port_dialog() {
  pc::show_cursor();
  dialog_panel();
  pc::text_color(pc::kBlack);
  write_at(5, 9, "1: LPT1 decimal 888 (hex 378)");
  write_at(6, 9, "2: LPT2 decimal 632 (hex 278)");
  write_at(7, 9, "3: LPT3 decimal 956 (hex 3BC)");
  write_at(8, 9, "4: Custom entry of decimal address");
  write_at(9, 12, "(for advanced users)");
  pc::text_color(pc::kYellow);
  esc_to_cancel();
  write_at(11, 9, "Choose a Port: ");
  int16_t new_base = lpt_base;
  switch (pc::read_key()) {
    case '1': new_base = 888; break;
    case '2': new_base = 632; break;
    case '3': new_base = 956; break;
    case '4': {
      blank(11, 1, 51);
      long double entry = edit_real(11, 40, "Enter Port Decimal Address to use ");
      if (entry == kEditRealCancel) return;
      new_base = port_word(entry);
      break;
    }
    case pc::kKeyEsc: break;
    default:
      pc::hide_cursor();
      nothing_done();
      break;
  }
  const bool changed = new_base != lpt_base;
  {
    // lpt_base is read by the interrupt handler, which may be counting now:
    // it sees the new port only together with the samplers seated on it.
    HandlerHeldOff off;
    lpt_base = new_base;
    pc::out_byte(static_cast<uint16_t>(lpt_base), 0);
    if (changed) reseat_samplers();
  }
  if (changed) install_handler_if_irq_on();
}

void time_display_dialog() {
  dialog_panel();
  pc::text_color(pc::kYellow);
  pc::show_cursor();
  static const char* const kText[] = {
      "Time display value is used when IRQ is off.",
      "Vantor tries to watch the port and display the",
      "incoming value changes to the screen.  When",
      "info begins to come in too fast the program",
      "will stop updating to the screen and just",
      "concentrate watching the port and counting.",
      "The time display value determines when the",
      "program should quit displaying to the screen",
      "and only concentrate watching the port.  Try",
      "to set this value to the smallest number",
      "without errors showing up.  Between 1 & 300",
  };
  for (int row = 1; row <= 11; ++row) write_at(row, 3, kText[row - 1]);
  pc::text_color(pc::kBlack);
  write_at(13, 7, "Current time display is: ");
  pc::text_color(pc::kRed);
  pc::set_position(13, 33);
  pc::write_textf("%d", time_display);
  pc::text_color(pc::kBlack);
  write_at(15, 7, "Enter new time display value:");
  pc::text_color(pc::kRed);
  blank(15, 37, 5);
  int16_t entry = edit_integer(15, 37, "");
  if (entry != kEditIntegerCancel) time_display = entry;
}

void zero_all_dialog() {
  dialog_panel();
  pc::text_color(pc::kBlack);
  write_at(6, 4, "Are you sure you want to rezero all encoders,");
  write_at(8, 4, "including Absolute and Incremental modes?");
  pc::text_color(pc::kYellow);
  write_at(10, 24, "y/n");
  int key = pc::read_key();
  if (key == 'y') {
    // The handler writes the positions and error counts: hold it off so
    // that no step lands between the zeroing of two items. The positions go
    // through the shared setter, so that a rotary axis's revolution test
    // sees no move to 0.
    HandlerHeldOff off;
    for (int axis = 1; axis <= 3; ++axis) {
      set_position(axis, 0);
      zero_errors(axis, kEverySet);
    }
    for (auto& group : mode_zero)
      for (auto& entry : group) entry = 0;
    lash_zeroed_X = lash_zeroed_Y = lash_zeroed_Z = 1;
  } else if (key != pc::kKeyEsc) {
    nothing_done();
  }
}

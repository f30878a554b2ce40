#include "readout/frame/port_irq.h"

#include <cstdint>

#include "platform/pc/cpu.h"
#include "platform/pc/fixed_ports.h"
#include "platform/pc/io.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/sampler.h"
#include "readout/display/kept_notice.h"
#include "readout/state/state.h"
#include "readout/store/error_log.h"
#include "readout/store/state_keeper.h"

namespace {

constexpr uint8_t kControlIrqEnable = 0x10;   // control bit 4

// A hand-edited settings file can name any number; only the 256 entries of
// the vector table are ever read or written.
bool vector_in_table() { return irq_vector >= 0 && irq_vector <= 255; }

// The program installs exactly one handler routine, so comparing the
// vector with it tells whether the handler is in place.
bool holds_program_handler() { return pc::get_vector(irq_vector) == &port_interrupt; }

bool handler_installed() { return vector_in_table() && holds_program_handler(); }

// Where a wait draws the state notice: the screens that show it set their
// row while they wait; elsewhere a wait keeps only the title current.
int notice_row = 0;

}  // namespace

void port_irq_on() {
  pc::disable();
  // A first installation takes sampling over from the polling step; a
  // repeated one (a second readout entry, a port change) leaves the
  // handler's state as it is.
  const bool taking_over = !handler_installed();
  if (vector_in_table()) {
    if (!holds_program_handler()) old_irq_handler = pc::get_vector(irq_vector);
    pc::set_vector(irq_vector, &port_interrupt);
  }
  pc::out_byte(lpt_control_port(), kControlIrqEnable);
  uint8_t mask = pc::in_byte(pc::kPicData);
  if (mask & irq_mask) mask = static_cast<uint8_t>(mask & ~irq_mask);
  pc::out_byte(pc::kPicData, mask);
  if (taking_over) hand_over_sampling(true);
  pc::enable();
}

void port_irq_off() {
  pc::disable();
  const bool handing_back = handler_installed();
  pc::out_byte(lpt_control_port(), 0);
  uint8_t mask = pc::in_byte(pc::kPicData);
  if ((mask & irq_mask) != (irq_mask & 0xFF)) mask = static_cast<uint8_t>(mask | irq_mask);
  pc::out_byte(pc::kPicData, mask);
  if (vector_in_table() && holds_program_handler())
    pc::set_vector(irq_vector, old_irq_handler ? old_irq_handler : pc::default_handler());
  if (handing_back) hand_over_sampling(false);
  pc::enable();
}

void toggle_irq() {
  if (irq_on == 0) {
    irq_on = 1;
    port_irq_on();
  } else {
    irq_on = 0;
    port_irq_off();
  }
}

void install_handler_if_irq_on() {
  if (irq_on == 1) port_irq_on();
}

void notice_row_in_key_waits(int row) { notice_row = row; }

bool sample_while_waiting() {
  keep_state_tick();
  error_log_tick();
  kept_notice_pass(notice_row);
  if (handler_installed()) return false;
  poll_port(time_display);
  return true;
}

void keep_sampling_in_key_waits(bool on) {
  pc::set_key_wait_hook(on ? &sample_while_waiting : nullptr);
}

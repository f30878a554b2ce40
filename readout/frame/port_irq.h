// Switching the parallel port's interrupt on and off.
#pragma once

// Installs the program's handler on `irq_vector` (keeping the vector it
// displaces in `old_irq_handler`), enables the port's interrupt and unmasks
// `irq_mask` at the interrupt controller. When the handler was not in place,
// it takes sampling over from the polling step (hand_over_sampling).
void port_irq_on();
// Disables the port's interrupt, masks the line and gives the displaced
// vector back if the program's handler holds it; sampling then passes back
// to the polling step.
void port_irq_off();
// The main menu's IRQ ON/OFF choice: ON installs the handler at once, so
// that the menus wait for keys without sampling and the handler counts.
void toggle_irq();
// Interrupt mode chosen (`irq_on` 1): the handler goes on (again) at start,
// after the IRQ Settings dialog and after a change of port.
void install_handler_if_irq_on();

// The key wait hook (platform/screen/keyboard.h): while no handler is installed
// (polling mode, or interrupt mode before the readout installs it) a wait
// for a key keeps running the polling step, so that steps made while a
// menu, dialog or setup screen waits are counted. Answers false when the
// handler samples instead. Each wait also keeps vantor.state current and
// its notice (display/kept_notice.h) shown.
bool sample_while_waiting();
// The row of the notice while a screen that shows it waits for a key (the
// main menu's), 0 while none does.
void notice_row_in_key_waits(int row);
// From the main menu's first drawing until shutdown begins.
void keep_sampling_in_key_waits(bool on);

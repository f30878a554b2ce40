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
// handler samples instead.
bool sample_while_waiting();
// From the main menu's first drawing until shutdown begins.
void keep_sampling_in_key_waits(bool on);

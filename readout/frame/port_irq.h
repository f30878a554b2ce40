// Switching the parallel port's interrupt on and off.
#pragma once

// Installs the program's handler on `irq_vector` (keeping the vector it
// displaces in `old_irq_handler`), enables the port's interrupt and unmasks
// `irq_mask` at the interrupt controller.
void port_irq_on();
// Disables the port's interrupt, masks the line and gives the displaced
// vector back if the program's handler holds it.
void port_irq_off();
// The main menu's IRQ ON/OFF choice.
void toggle_irq();

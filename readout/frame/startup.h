// The readout program from start to end, over a platform already running
// (ports mapped, terminal started).
#pragma once

// Defaults, the settings file, 0 on the port's data lines, the samplers
// seated on the lines, the offer to restore the positions kept in
// vantor.state, and the handler installed in interrupt mode.
void start_up();
// Start mode restored, settings saved, the port's interrupt switched off,
// the positions written to vantor.state.
// Each step runs once: a call made while an earlier one waits in a step (a
// signal during the save's key wait) runs only the steps not yet begun.
void shut_down();
// start_up, the main menu until the exit is confirmed, shut_down. Answers
// the exit code, always 0.
int run_readout();
// Crash path: only the port's interrupt off at the port itself, since the
// state may be broken; nothing is saved.
void port_off_after_crash();

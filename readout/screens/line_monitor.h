// The line monitor: what each line of the port does (pin, what it carries,
// level, edges a second and in all, the shortest high and low), what each
// axis does (phase, steps a second now and at peak, jumps, the loss rules'
// flags, the safe speed), the last rise of E, hints in words, and the
// wiring guide that finds each scale's lines. 80x25, ten redraws a second,
// counting going on meanwhile. Opened by "w" from the main menu and the
// readout.
#pragma once

// Runs until Esc; the caller redraws its own screen afterwards.
void line_monitor();

// Forgets the hints' baseline and the peaks (a run of its own; tests).
void line_monitor_reset();

// The live readout: the three axis values in large characters, redrawn as
// the axes move, and the keys that lead to setup, zeroing, the coordinate
// sets and help.
#pragma once

// Runs until Esc. The port's interrupt, if on, stays on.
void readout();
// Axis zero of 'x', 'y' or 'z': in Master Mode the position becomes 0; in a
// mode A to D the mode's reference becomes the position, which then reads 0.
// With a tool active both stand the tool's offset off, so that the axis
// reads 0 for that tool.
void zero_axis(char axis);
// Asks which axis to make rotary and opens its rotary settings.
void rotary_question();

// One pass of the readout: draws the axes that changed, samples the port in
// polling mode, and acts on a waiting key. Answers false after Esc.
bool readout_pass();

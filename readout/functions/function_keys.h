// The readout's functions beyond its own keys (one file each in this
// folder), reached through three hooks of the readout.
#pragma once

// A key the readout leaves without action. Answers true when a function
// took it; the readout then draws its frame again.
bool function_key(int key);
// The frame was drawn: the functions' marks and lines.
void function_marks();
// A readout pass after its sampling step.
void function_pass();

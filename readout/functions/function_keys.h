// The readout's keys beyond its own key table (the half and the other
// functions in this folder) and what they add to its frame. The readout
// calls the hooks below; each function keeps its own state.
#pragma once

// Before the readout acts on a key of its own. Answers true when the key is
// used up here; the readout then redraws its frame.
bool function_key_first(int key);
// A key the readout's own table leaves without action. Answers true when
// a function took it; the readout then redraws its frame.
bool function_key(int key);
// After the readout's frame is drawn: what the functions show on it, and a
// message left by the last function on the message row.
void draw_function_cells();
// A readout pass after its sampling step: the speed lines.
void function_pass();

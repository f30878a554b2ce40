// The readout as a model for the views that draw it their own way (the
// window's zoom, the served page's large digits): what the frame and the
// passes write into cells, handed over as texts with their meaning. Each
// call changes its part and hands the whole model over again.
#pragma once
#include <cstdint>

// From the records, as draw_readout_frame leaves the screen: the set's
// title, each axis's letter, unit, status letters and error count, the
// values empty until the passes write them, no hole line.
void model_frame();
// The value text of axis 1-3 as its field shows it, and its colour (-1
// for the field's own bright white).
void model_value(int number, const char* text, int colour);
void model_errors(int number, int32_t errors);
// The speed line under axis 1-3, as written there.
void model_speed(int number, const char* text);
// The hole line while a pattern runs ("" for none).
void model_holes(const char* text);
// The latched probe touch ("" for none), kept over frames until replaced.
void model_touch(const char* text);
// Before anything else takes the readout's screen: views show the screen.
void model_leave();

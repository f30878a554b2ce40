// The readout as a model for the views that draw it their own way (the
// window's zoom, the served page's large digits). Whatever writes a text
// into the readout's cells hands the same text here as it writes it, so the
// model holds what the cells hold; it goes to the views once the frame, a
// pass or a question is complete (model_publish), never half-drawn.
#pragma once
#include <cstdint>

// A new frame, as draw_readout_frame starts it: the set's title (blanks
// around it dropped), nothing else yet, no question open.
void model_frame(const char* title);
// The letter of axis 1-3 and the unit written before its value ("in",
// "mm", "\xF8").
void model_axis(int number, char letter, const char* unit);
// Text written on the axis's row at `col` among its markers ("D" at 12, the
// revolutions at 30, "C" at 31, "R" or "B" at 33). The model's markers are
// what these columns read, in their order, a blank between each.
void model_mark(int number, int col, const char* text);
// The active tool's mark ("T3", row 2): a marker of X and Z, whose readings
// take its offsets; "" for none.
void model_tool(const char* text);
// The error count as written after the value ("E12").
void model_errors(int number, const char* text);
// The value text of axis 1-3 as its field shows it, and its colour (-1
// for the field's own bright white).
void model_value(int number, const char* text, int colour);
// The speed line under axis 1-3, as written there.
void model_speed(int number, const char* text);
// The hole line while a pattern runs ("" for none).
void model_holes(const char* text);
// Text written at (row, col) of the screen as part of a question or
// message: a line break, and the right edge, go on at column 1 of the next
// row, as on the screen. Each row so written is a line of the model's
// message until the next frame.
void model_message(int row, int col, const char* text);
// A question waits for its answer from the keyboard.
void model_asking(bool asking);
// Hands the model to the views when it changed since it was last handed
// over. Nothing is handed over after model_leave until the next frame.
void model_publish();
// The latched probe touch as written on its row ("" for none).
void model_touch(const char* text);
// Axis 1-3 found its reference mark: "R" left of its letter, the marker
// "Ref" in the model.
void model_referenced(int number);
// Before anything else takes the readout's screen: views show the screen.
void model_leave();

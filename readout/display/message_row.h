// The readout's message row: one line left by a function (a refusal, say),
// shown centred once the frame is drawn again, then forgotten.
#pragma once

// `text` must outlive the next frame (a literal, or a function's own
// static buffer).
void function_message(const char* text);
// Writes the waiting message, if any, on the message row.
void draw_message_row();

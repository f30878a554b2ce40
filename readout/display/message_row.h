// The readout's message row: one line left by a function (a refusal, say),
// shown centred once the frame is drawn again, then forgotten; and the
// questions the readout asks there. What is written there goes to the
// readout's model too, so that views that draw the readout their own way
// show it.
#pragma once

// `text` must outlive the next frame (a literal, or a function's own
// static buffer).
void function_message(const char* text);
// Writes the waiting message, if any, on the message row.
void draw_message_row();

// A question on the message row, at (18, 1) in yellow, answered with one
// whole key (both codes of an extended key are taken): the views show it
// and send no keys of their own until it is answered. Answers the key's
// last code.
int ask_on_message_row(const char* question);
// Text of a question or message written through the screen library at the
// current position, in the current colours, as write_text writes it.
void message_text(const char* text);

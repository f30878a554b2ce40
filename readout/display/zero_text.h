// A number's text that reads zero: "-0.0000" is what printf makes of a sum
// a hair below zero (100 steps out and 100 back at 0.001 leave -3e-21), and
// a readout must not show a sign at the very point it started from.
#pragma once

// Only digits that are all zero, with a point or sign among them.
bool shows_zero(const char* text);
// Drops the sign of a text that shows zero; any other text stays as it is.
void unsign_zero(char* text);

#pragma once
#include <cstdint>

// Reads an angle typed as degrees[,minutes[,seconds]]: the prompt at
// (prompt_row, prompt_col), typing at (entry_row, entry_col). Answers degrees,
// or -99999 for Esc or more than two commas.
long double angle_entry(const char* prompt, int16_t prompt_row, int16_t prompt_col,
                        int16_t entry_row, int16_t entry_col);
// The typed text to degrees (also -99999 for more than two commas, or a
// degrees or minutes field that does not fit 16 bits).
long double parse_angle(const char* text);

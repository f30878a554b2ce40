// Entries of the function screens: the line editor of the setup screens,
// where an empty entry keeps the value the prompt shows.
#pragma once
#include <cstdint>

// Writes "<label> [<shown>] " from column 1 of `row`, `shown` with
// `decimals` places, and takes the entry right after it. Answers false for Esc (or a typed -99999, as the
// setup screens take it); otherwise `value` is what was typed, or `shown`
// when nothing was.
bool edit_real_or_shown(int16_t row, const char* label, long double shown, int decimals, long double& value);

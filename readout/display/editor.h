// Line editors for the numbers the operator types: digits, "." and "-",
// Backspace, Enter and Esc. The prompt ends just before `col`, where the
// first typed character goes; on every way out the 43 cells from the
// prompt's first column are blanked and the cursor is hidden.
#pragma once
#include <cstdint>

// Answers of Esc. A typed value equal to one of them reads as Esc too.
inline constexpr long double kEditRealCancel = -99999.0L;
inline constexpr int16_t kEditIntegerCancel = 9999;

long double edit_real(int16_t row, int16_t col, const char* prompt);
int16_t edit_integer(int16_t row, int16_t col, const char* prompt);

// As edit_real and edit_integer, for fields that show a value: an entry
// ended with nothing typed (or all of it rubbed out) keeps `shown`.
long double edit_real_or(int16_t row, int16_t col, const char* prompt, long double shown);
int16_t edit_integer_or(int16_t row, int16_t col, const char* prompt, int16_t shown);
// As edit_real_or, where Tab also ends the entry, without taking what was
// typed: `tabbed` is then set and the answer is `shown`.
long double edit_real_or_tab(int16_t row, int16_t col, const char* prompt, long double shown, bool& tabbed);

// The conversions at the end of an entry: a leading "-", digits, then for
// the real an optional "." and digits; reading stops at the first character
// that does not fit, so an empty or unreadable text is 0. The integer is
// taken modulo 65536 as a signed 16-bit value.
long double text_to_real(const char* text);
int16_t text_to_integer(const char* text);

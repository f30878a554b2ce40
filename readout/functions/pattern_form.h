// The form of the hole-pattern screens, in the setup screens' box: a title,
// one line per field with its value, an entry line and a message line.
// Enter on an empty entry keeps the value the field shows; Enter moves to
// the next field and, after the last, starts the pattern.
#pragma once
#include <cstdint>

struct FormField {
  const char* label;     // also the entry's prompt
  long double* real;     // the value edited: one of the two is set
  int16_t* integer;
};

// Why a value typed for field `index` is refused (too large, out of range),
// or nullptr when it is taken. Values of earlier fields are already stored.
// An integer field's value comes as typed, already known to be whole; the
// check keeps it within its range.
using FieldCheck = const char* (*)(int index, long double value);

// The largest value a field takes, either sign.
inline constexpr long double kLargestEntry = 99999;
inline constexpr const char* kTooLarge = "At most 99999, either sign";

// Runs the form; answers true when the last field was taken (start), false
// after Esc (nothing starts; the values taken so far stay as the fields'
// defaults for the next time).
bool run_form(const char* title, const FormField* fields, int count, FieldCheck check);

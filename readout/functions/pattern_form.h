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

// Two fields of which one is typed and the other follows from it and the
// rest (a line's spacing or its length): Tab at any field switches which.
// The one that follows is shown in dark grey ("-" while it cannot be had)
// and skipped.
struct FormChoice {
  int first, second;      // the two fields, first < second
  int16_t* second_typed;  // 1 while `second` is the one typed
  void (*derive)();       // works the one shown out, after every change
  const char* hint;       // what Tab does, above the form's key hint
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
// defaults for the next time). A count is read as typed ("2.5" reaches the
// check as 2.5) and stored as a whole number once taken.
bool run_form(const char* title, const FormField* fields, int count, FieldCheck check,
              const FormChoice* choice = nullptr);

#include "readout/functions/entry.h"

#include <cstdio>
#include <cstring>

#include "readout/display/editor.h"

bool edit_real_or_shown(int16_t row, const char* label, long double shown, int decimals, long double& value) {
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "%s [%.*f] ", label, decimals, static_cast<double>(shown));
  char typed[kEditTextSize];
  const int16_t col = static_cast<int16_t>(std::strlen(prompt) + 1);
  if (!edit_text(row, col, prompt, typed)) return false;
  if (typed[0] == 0) {
    value = shown;
    return true;
  }
  value = text_to_real(typed);
  return value != kEditRealCancel;
}

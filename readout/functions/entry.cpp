/*
 * Builds a prompt that shows the present value and runs the line editor right behind it.
 */
#include "readout/functions/entry.h"

#include <cstdio>
#include <cstring>

#include "readout/display/editor.h"

bool edit_real_or_shown(int16_t row, const char* label, long double shown, int decimals, long double& value) {
  char prompt[64];
  std::snprintf(prompt, sizeof prompt, "%s [%.*f] ", label, decimals, static_cast<double>(shown));
  // Columns count from 1, so a 12-character prompt puts the entry at column 13.
  const int16_t col = static_cast<int16_t>(std::strlen(prompt) + 1);
  value = edit_real_or(row, col, prompt, shown);
  return value != kEditRealCancel;
}

/*
 * Removes the minus sign from a number text whose digits are all zero.
 */
#include "readout/display/zero_text.h"

#include <cstring>

bool shows_zero(const char* text) {
  bool digit = false;
  for (const char* c = text; *c; ++c) {
    if (*c >= '1' && *c <= '9') return false;
    if (*c == '0') digit = true;
    else if (*c != '-' && *c != '.') return false;
  }
  return digit;
}

void unsign_zero(char* text) {
  // The length still counts the minus, so the terminator moves too: "-0.00" shifts 5 bytes.
  if (text[0] == '-' && shows_zero(text)) std::memmove(text, text + 1, std::strlen(text));
}

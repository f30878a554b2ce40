/*
 * Takes a row of holes from a form in which either the spacing or the length is typed and the
 * other is worked out from it and the hole count. `by_length` says which one is typed; the form,
 * the derivation and the check of a kept line all go by it. Once the form completes, the entry is
 * started as a pattern.
 */
#include "readout/functions/hole_line.h"

#include <cmath>

#include "readout/functions/hole_pattern.h"
#include "readout/functions/pattern_form.h"

namespace {

enum LineField { kStartX, kStartY, kAngle, kSpacing, kHoles, kLength, kLineFields };

// What the form shows: the last line typed, for the run.
HoleLine line_entry = {0, 0, 0, 0, 0, 0, 0};

const FormField kFields[kLineFields] = {
    {"Start X", &line_entry.start_x, nullptr},
    {"Start Y", &line_entry.start_y, nullptr},
    {"Angle", &line_entry.angle, nullptr},
    {"Spacing", &line_entry.spacing, nullptr},
    {"Number of holes", nullptr, &line_entry.holes},
    {"Length", &line_entry.length, nullptr},
};

// The spacing or the length, whichever is not typed, from the other and
// the number of holes.
void derive_line() {
  const int n = line_entry.holes;
  if (line_entry.by_length != 1) {
    // n holes have n - 1 gaps: 5 holes at spacing 10 give length 40. The initial count of 0 gives
    // length 0, not a negative one.
    line_entry.length = line_entry.spacing * (n > 1 ? n - 1 : 0);
  } else if (n > 1) {
    line_entry.spacing = line_entry.length / (n - 1);
  }
}

const FormChoice kChoice = {kSpacing, kLength, &line_entry.by_length, derive_line, " Tab: spacing or length"};

}  // namespace

const char* hole_line_refusal(int index, long double value) {
  if (std::fabs(value) > kLargestEntry) return kTooLarge;
  switch (index) {
    case kSpacing:
      if (value == 0) return "Spacing must not be 0";
      break;
    case kHoles:
      if (value < 1 || value > 999) return "Holes: 1 to 999";
      break;
    case kLength:
      if (value == 0) return "Length must not be 0";
      break;
    default:
      break;
  }
  return nullptr;
}

const char* hole_line_record_refusal(const HoleLine& line) {
  const long double typed[kLineFields] = {line.start_x, line.start_y, line.angle, line.spacing, static_cast<long double>(line.holes),
                                          line.length};
  for (int index = 0; index < kLineFields; ++index) {
    // The worked-out field is skipped since it was not typed and may fail its own check: one hole
    // by spacing has length 0, which the length check refuses.
    if (index == (line.by_length == 1 ? kSpacing : kLength)) continue;
    if (!(std::fabs(typed[index]) <= kLargestEntry)) return kTooLarge;  // NaN too
    if (const char* refusal = hole_line_refusal(index, typed[index])) return refusal;
  }
  return nullptr;
}

bool hole_line_screen() {
  if (!run_form("Line of Holes", kFields, kLineFields, hole_line_refusal, &kChoice)) return false;
  start_line(line_entry);
  return true;
}

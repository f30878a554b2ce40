/*
 * Takes a line of holes through the shared form and hands it to the pattern once the last field is
 * accepted. The form stores each accepted value straight into line_entry through the pointers in
 * kFields.
 */
#include "readout/functions/hole_line.h"

#include <cmath>

#include "readout/functions/hole_pattern.h"
#include "readout/functions/pattern_form.h"

namespace {

enum LineField { kStartX, kStartY, kAngle, kSpacing, kHoles, kLineFields };

// What the form shows: the last line typed, for the run.
HoleLine line_entry = {0, 0, 0, 0, 0};

// Must keep the order of LineField, since the form passes the position in this table to
// hole_line_refusal as the index.
const FormField kFields[kLineFields] = {
    {"Start X", &line_entry.start_x, nullptr},
    {"Start Y", &line_entry.start_y, nullptr},
    {"Angle", &line_entry.angle, nullptr},
    {"Spacing", &line_entry.spacing, nullptr},
    {"Number of holes", nullptr, &line_entry.holes},
};

}  // namespace

const char* hole_line_refusal(int index, long double value) {
  if (std::fabs(value) > kLargestEntry) return kTooLarge;
  switch (index) {
    // A spacing of 0 would put every hole on the start point; a negative one is taken and runs the
    // line the opposite way.
    case kSpacing:
      if (value == 0) return "Spacing must not be 0";
      break;
    case kHoles:
      if (value < 1 || value > 999) return "Holes: 1 to 999";
      break;
    default:
      break;
  }
  return nullptr;
}

bool hole_line_screen() {
  if (!run_form("Line of Holes", kFields, kLineFields, hole_line_refusal)) return false;
  start_line(line_entry);
  return true;
}

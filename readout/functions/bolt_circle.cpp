/*
 * Collects a bolt circle through a form and starts it as the running pattern. The fields point
 * into circle_entry, which outlives the screen, so the values last entered are there the next
 * time. start_circle runs only when run_form answers true.
 */
#include "readout/functions/bolt_circle.h"

#include <cmath>

#include "readout/functions/hole_pattern.h"
#include "readout/functions/pattern_form.h"

namespace {

// Indexes into kFields, so both must keep one order; kHoles comes before kArc because the arc
// check reads the hole count.
enum CircleField { kCentreX, kCentreY, kDiameter, kHoles, kStartAngle, kArc, kCircleFields };

// What the form shows: the last pattern typed, for the run.
BoltCircle circle_entry = {0, 0, 0, 0, 0, 360};

const FormField kFields[kCircleFields] = {
    {"Centre X", &circle_entry.centre_x, nullptr},
    {"Centre Y", &circle_entry.centre_y, nullptr},
    {"Diameter", &circle_entry.diameter, nullptr},
    {"Number of holes", nullptr, &circle_entry.holes},
    {"Start angle", &circle_entry.start_angle, nullptr},
    {"Arc", &circle_entry.arc, nullptr},
};

const char* refusal(int index, long double value) { return bolt_circle_refusal(circle_entry, index, value); }

}  // namespace

const char* bolt_circle_refusal(const BoltCircle& entry, int index, long double value) {
  if (std::fabs(value) > kLargestEntry) return kTooLarge;
  switch (index) {
    case kDiameter:
      if (value <= 0) return "Diameter must be above 0";
      break;
    case kHoles:
      if (value < 1 || value > 999) return "Holes: 1 to 999";
      break;
    case kArc:
      if (std::fabs(value) > 360) return "Arc: at most 360 degrees";
      // Holes spread over no arc would share one point: 4 holes with arc 0 are refused, 1 is
      // taken.
      if (value == 0 && entry.holes > 1) return "Arc 0 takes one hole only";
      break;
    default:
      break;
  }
  return nullptr;
}

bool bolt_circle_screen() {
  if (!run_form("Bolt Hole Circle", kFields, kCircleFields, refusal)) return false;
  start_circle(circle_entry);
  return true;
}

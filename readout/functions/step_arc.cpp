/*
 * Runs the form for an arc cut in steps and judges what is typed into it. The form's fields point
 * straight into one kept entry, so an accepted value is at once what the later checks and the
 * derived field work from. step_arc_refusal tests a single value against the fields before it;
 * step_arc_record_refusal puts a whole arc through the same tests, and derive_arc relies on that
 * before it divides the arc into steps. Once run_form answers true, the entry is handed to
 * start_arc.
 */
#include "readout/functions/step_arc.h"

#include <cmath>
#include <limits>

#include "readout/functions/arc_steps.h"
#include "readout/functions/hole_pattern.h"
#include "readout/functions/pattern_form.h"

namespace {

// The order is shared by kFields, the `typed` array in step_arc_record_refusal and the index
// callers pass, so a new field must go into all of them at the same place.
enum ArcField {
  kCentreX, kCentreY, kRadius, kStartAngle, kEndAngle, kSide, kCutter, kStepAngle, kCusp, kArcFields
};

// What the form shows: the last arc typed, for the run.
StepArc arc_entry = {0, 0, 0, 0, 90, 0, 0, 0, 0, 0};

const FormField kFields[kArcFields] = {
    {"Centre X", &arc_entry.centre_x, nullptr},
    {"Centre Y", &arc_entry.centre_y, nullptr},
    {"Radius", &arc_entry.radius, nullptr},
    {"Start angle", &arc_entry.start_angle, nullptr},
    {"End angle", &arc_entry.end_angle, nullptr},
    {"Side 0=out 1=in", nullptr, &arc_entry.inside},
    {"Cutter diameter", &arc_entry.cutter, nullptr},
    {"Step angle", &arc_entry.step_angle, nullptr},
    {"Cusp height", &arc_entry.cusp, nullptr},
};

// The step angle or the cusp height, whichever is not typed, for the n
// equal steps the arc is cut in; NaN while the fields give no arc.
void derive_arc() {
  StepArc& a = arc_entry;
  // The one typed from now on starts at 0 where it had followed from
  // nothing.
  long double& typed = a.by_cusp == 1 ? a.cusp : a.step_angle;
  if (std::isnan(typed)) typed = 0;
  long double& shown = a.by_cusp == 1 ? a.step_angle : a.cusp;
  // Set before the check, so an arc that is refused leaves the derived field NaN and not at its
  // last value.
  shown = std::numeric_limits<long double>::quiet_NaN();
  if (step_arc_record_refusal(a) != nullptr) return;
  // The step is the real one, not the one typed: 90 degrees cut in 5 steps gives 18, and the cusp
  // height follows from that 18.
  const long double step = std::fabs(a.end_angle - a.start_angle) / arc_steps(a);
  shown = a.by_cusp == 1 ? step : cusp_height(a, step);
}

const FormChoice kChoice = {kStepAngle, kCusp, &arc_entry.by_cusp, derive_arc, " Tab: step angle or cusp"};

const char* refusal(int index, long double value) { return step_arc_refusal(arc_entry, index, value); }

// The entry with `value` in field `index` (the step angle or the cusp).
StepArc with(const StepArc& entry, int index, long double value) {
  StepArc a = entry;
  // The choice is set along with the value, so the steps are counted by the field being tried,
  // whichever one the entry had chosen.
  a.by_cusp = index == kCusp ? 1 : 0;
  (index == kCusp ? a.cusp : a.step_angle) = value;
  return a;
}

}  // namespace

const char* step_arc_refusal(const StepArc& entry, int index, long double value) {
  // Written as a negated comparison so that NaN, which compares false with everything, is refused
  // too.
  if (!(std::fabs(value) <= kLargestEntry)) return kTooLarge;
  const long double r = entry.cutter / 2;
  switch (index) {
    case kRadius:
      if (value <= 0) return "Radius must be above 0";
      break;
    case kEndAngle:
      if (value == entry.start_angle) return "End must differ from start";
      // Exactly 360 passes, so a full circle can be typed, for example from -90 to 270; the sign
      // of the difference is free.
      if (std::fabs(value - entry.start_angle) > 360) return "Arc: at most 360 degrees";
      break;
    case kSide:
      if (value != 0 && value != 1) return "Side: 0 outside, 1 inside";
      break;
    case kCutter:
      if (value <= 0) return "Cutter diameter must be above 0";
      // Inside the arc the cutter's radius must stay below the arc's: a cutter of 10 in a radius
      // of 5 is refused.
      if (entry.inside == 1 && value / 2 >= entry.radius) return "Cutter does not fit the arc";
      break;
    case kStepAngle:
      if (value == 0) return "Step angle must not be 0";
      if (arc_steps(with(entry, index, value)) > kMostArcSteps) return "At most 9999 steps";
      break;
    case kCusp:
      if (value <= 0) return "Cusp height must be above 0";
      if (value >= r) return "Cusp: below the cutter radius";
      if (arc_steps(with(entry, index, value)) > kMostArcSteps) return "At most 9999 steps";
      break;
    default:
      break;
  }
  return nullptr;
}

const char* step_arc_record_refusal(const StepArc& arc) {
  const long double typed[kArcFields] = {arc.centre_x,    arc.centre_y, arc.radius,     arc.start_angle, arc.end_angle,
                                         static_cast<long double>(arc.inside), arc.cutter,   arc.step_angle, arc.cusp};
  for (int index = 0; index < kArcFields; ++index) {
    // The derived one of the pair is skipped: derive_arc calls this while that field is NaN, and
    // testing it would refuse every arc.
    if (index == (arc.by_cusp == 1 ? kStepAngle : kCusp)) continue;
    if (const char* why = step_arc_refusal(arc, index, typed[index])) return why;
  }
  return nullptr;
}

bool step_arc_screen() {
  if (!run_form("Arc in Steps", kFields, kArcFields, refusal, &kChoice)) return false;
  start_arc(arc_entry);
  return true;
}

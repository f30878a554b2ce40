#include "readout/functions/arc_steps.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "readout/functions/hole_pattern.h"

namespace {

constexpr long double kRadian = std::numbers::pi_v<long double> / 180;

long double cutter_radius(const StepArc& arc) { return arc.cutter / 2; }

// n steps over the span, at most one past the largest number taken.
int32_t steps_for(long double span, long double step) {
  const long double n = std::ceil(span / step);
  if (!(n <= kMostArcSteps)) return kMostArcSteps + 1;  // NaN too
  return n < 1 ? 1 : static_cast<int32_t>(n);
}

}  // namespace

long double cutter_circle(const StepArc& arc) {
  return arc.inside == 1 ? arc.radius - cutter_radius(arc) : arc.radius + cutter_radius(arc);
}

long double cusp_height(const StepArc& arc, long double step) {
  // The two cutter circles, C from the centre and `step` apart, cross on
  // the line halfway between them, C cos(t) -+ sqrt(q) from the centre.
  const long double r = cutter_radius(arc), c = cutter_circle(arc);
  const long double t = step / 2 * kRadian;
  const long double s = c * std::sin(t);
  const long double q = r * r - s * s;
  if (q < 0) return std::numeric_limits<long double>::quiet_NaN();
  if (arc.inside == 1) return arc.radius - c * std::cos(t) - std::sqrt(q);
  return c * std::cos(t) - std::sqrt(q) - arc.radius;
}

long double largest_step(const StepArc& arc, long double cusp) {
  // The cusp's point lies R + h (outside) or R - h (inside) from the
  // centre and r from both cutter centres: by the law of cosines
  // sin^2(step / 4) = h (2r - h) / (4 a C), for either side, which stays
  // exact for the small steps a fine cusp asks for.
  const long double r = cutter_radius(arc), c = cutter_circle(arc);
  const long double a = arc.inside == 1 ? arc.radius - cusp : arc.radius + cusp;
  if (arc.inside != 1 && a * a > c * c - r * r) {
    // Higher than the cusp of the widest step whose cuts meet: that step.
    return 2 * std::asin(r / c) / kRadian;
  }
  const long double s2 = cusp * (2 * r - cusp) / (4 * a * c);
  if (s2 >= 1) return 360;
  return 4 * std::asin(std::sqrt(s2)) / kRadian;
}

int32_t arc_steps(const StepArc& arc) {
  const long double span = std::fabs(arc.end_angle - arc.start_angle);
  if (arc.by_cusp == 1) return steps_for(span, largest_step(arc, arc.cusp));
  // A typed step such as 0.1 is not exact in binary: a quotient a hair
  // above a whole number is that number.
  const long double quotient = span / std::fabs(arc.step_angle);
  return steps_for(quotient - 1e-9L, 1);
}

HolePoint arc_target(const StepArc& arc, int k, int n) {
  const long double span = arc.end_angle - arc.start_angle;
  const long double angle = k == n ? arc.end_angle : arc.start_angle + span * k / n;
  return point_at(arc.centre_x, arc.centre_y, cutter_circle(arc), angle);
}

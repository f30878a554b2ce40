/*
 * Runs one hole pattern at a time, held in the shared `hole_pattern` record. Starting one copies
 * its values and hole count there and selects hole 1; selecting works out that hole's target with
 * the function for the pattern's kind. Stepping goes through the same selection, so the target is
 * computed afresh for each hole. The kind alone tells whether a pattern runs, and stepping and
 * drawing do nothing without one.
 */
#include "readout/functions/hole_pattern.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "platform/screen/screen.h"
#include "readout/display/readout_model.h"
#include "readout/display/text_at.h"
#include "readout/functions/arc_steps.h"
#include "readout/functions/hole_grid.h"

namespace {

constexpr int kHoleRow = 4;
constexpr int kScreenWidth = 40;

HolePoint target_of(int16_t hole) {
  switch (hole_pattern.kind) {
    case kCirclePattern: return circle_hole(hole_pattern.circle, hole);
    case kGridPattern: return grid_hole(hole_pattern.grid, hole);
    case kArcPattern: return arc_target(hole_pattern.arc, hole - 1, hole_pattern.holes - 1);
    default: return line_hole(hole_pattern.line, hole);
  }
}

// Needs `kind`, the pattern's values and `holes` in place, since the target comes from them; the
// start functions therefore call it last. The flags are cleared because they belong to the hole
// being left.
void select_hole(int16_t hole) {
  hole_pattern.hole = hole;
  hole_pattern.target = target_of(hole);
  hole_pattern.at_zero[0] = hole_pattern.at_zero[1] = 0;
  hole_pattern.bell_rung = 0;
}

}  // namespace

HolePoint point_at(long double x, long double y, long double length, long double degrees) {
  // The angle brought to within 45 degrees of an axis first: the quarter
  // turns are then exact, and the sine and cosine work on a small argument.
  const long double turned = std::fmod(degrees, 360.0L);
  // For 350 degrees this is 4 quarters with -10 degrees left over; for -90 it is -1 quarter with
  // exactly 0 left.
  const long double quarters = std::nearbyint(turned / 90);
  const long double rest = (turned - quarters * 90) * (std::numbers::pi_v<long double> / 180);
  const long double c = std::cos(rest), s = std::sin(rest);
  long double dx = c, dy = s;
  // A remainder of a negative number can be negative in C++, so 4 is added to bring it into 0 to
  // 3: -1 quarter becomes case 3, pointing along -Y.
  switch ((static_cast<int>(quarters) % 4 + 4) % 4) {
    case 1: dx = -s; dy = c; break;
    case 2: dx = -c; dy = -s; break;
    case 3: dx = s; dy = -c; break;
    default: break;
  }
  return HolePoint{x + length * dx, y + length * dy};
}

HolePoint circle_hole(const BoltCircle& circle, int k) {
  const int n = circle.holes;
  long double step = 0;
  // A full circle has as many gaps as holes, since one more step returns to the first: 6 holes
  // stand 60 degrees apart. A part arc has holes at both ends, so 4 holes over 90 degrees stand 30
  // apart. `fabs` takes in -360, the full turn the other way.
  if (std::fabs(circle.arc) == 360) {
    step = circle.arc / n;
  } else if (n > 1) {
    step = circle.arc / (n - 1);
  }
  return point_at(circle.centre_x, circle.centre_y, circle.diameter / 2, circle.start_angle + (k - 1) * step);
}

HolePoint line_hole(const HoleLine& line, int k) {
  // By its length, the last hole lands on the length exactly.
  if (line.by_length == 1 && line.holes > 1)
    return point_at(line.start_x, line.start_y, line.length * (k - 1) / (line.holes - 1), line.angle);
  return point_at(line.start_x, line.start_y, (k - 1) * line.spacing, line.angle);
}

bool pattern_running() { return hole_pattern.kind != kNoPattern; }

void start_circle(const BoltCircle& circle) {
  hole_pattern.kind = kCirclePattern;
  hole_pattern.circle = circle;
  hole_pattern.holes = circle.holes;
  select_hole(1);
}

void start_line(const HoleLine& line) {
  hole_pattern.kind = kLinePattern;
  hole_pattern.line = line;
  hole_pattern.holes = line.holes;
  select_hole(1);
}

void start_grid(const HoleGrid& grid) {
  hole_pattern.kind = kGridPattern;
  hole_pattern.grid = grid;
  hole_pattern.holes = static_cast<int16_t>(grid.rows * grid.columns);
  select_hole(1);
}

void start_arc(const StepArc& arc) {
  hole_pattern.kind = kArcPattern;
  hole_pattern.arc = arc;
  // Hole 1 is the start of the arc, so there is one more hole than there are steps.
  hole_pattern.holes = static_cast<int16_t>(arc_steps(arc) + 1);
  select_hole(1);
}

void end_pattern() { hole_pattern.kind = kNoPattern; }

void step_hole(int step) {
  if (!pattern_running()) return;
  int hole = hole_pattern.hole + step;
  if (hole > hole_pattern.holes) hole = 1;
  if (hole < 1) hole = hole_pattern.holes;
  select_hole(static_cast<int16_t>(hole));
}

void draw_hole_line() {
  if (!pattern_running()) return;
  char text[32];
  if (hole_pattern.kind == kArcPattern) {
    // Step 0 is the start, step n the end of the arc.
    std::snprintf(text, sizeof text, "Step %d of %d", hole_pattern.hole - 1, hole_pattern.holes - 1);
  } else {
    std::snprintf(text, sizeof text, "Hole %d of %d", hole_pattern.hole, hole_pattern.holes);
  }
  const int width = static_cast<int>(std::strlen(text));
  const int col = (kScreenWidth - width) / 2 + 1;
  pc::text_color(pc::kYellow);
  write_at(kHoleRow, col, text);
  pc::text_color(pc::kLightGrey);
  model_holes(text);
}

// The hole pattern the readout runs, as a record: the typed values of a
// bolt-hole circle, a line of holes, a grid of holes or an arc cut in steps,
// and the hole (or step) it stands at. Values are
// in the readout's displayed units, angles in degrees. The functions set it
// (functions/hole_pattern.h); the model, the frame and vantor.state read it.
#pragma once
#include <cstdint>

struct HolePoint {
  long double x, y;
};

struct BoltCircle {
  long double centre_x, centre_y, diameter;
  int16_t holes;
  long double start_angle;  // counter-clockwise from +X
  long double arc;          // 360 a full circle, negative clockwise
};

struct HoleLine {
  long double start_x, start_y, angle, spacing;
  int16_t holes;
  // 1: the length from the first hole to the last was typed, and the
  // spacing follows from it (kept too, so that the record reads alike
  // either way).
  int16_t by_length;
  long double length;
};

// Rows along the grid's own Y, columns along its X; the grid's X lies at
// `angle` from +X. Hole 1 is the corner.
struct HoleGrid {
  long double corner_x, corner_y;
  int16_t rows, columns;
  long double spacing_x, spacing_y;
  long double angle;
};

// An arc cut in steps: the cutter's centre on the circle of radius
// R + r (outside the arc) or R - r (inside), r the cutter's radius.
struct StepArc {
  long double centre_x, centre_y, radius;
  long double start_angle, end_angle;  // counter-clockwise from +X
  int16_t inside;                      // 0 outside (convex), 1 inside (concave)
  long double cutter;                  // its diameter
  int16_t by_cusp;                     // 0: the step angle was typed, 1: the cusp height
  long double step_angle, cusp;        // the one typed, and the other as it follows
};

inline constexpr int16_t kNoPattern = 0;
inline constexpr int16_t kCirclePattern = 1;
inline constexpr int16_t kLinePattern = 2;
inline constexpr int16_t kGridPattern = 3;
inline constexpr int16_t kArcPattern = 4;
// The highest kind there is (a kept state with a higher one is refused): a
// new kind moves it.
inline constexpr int16_t kLastPattern = kArcPattern;

// The pattern the readout runs.
struct HolePattern {
  int16_t kind;  // kNoPattern while none runs
  BoltCircle circle;
  HoleLine line;
  HoleGrid grid;
  StepArc arc;
  int16_t holes;      // an arc's n steps: n + 1 positions
  int16_t hole;       // 1 to holes (an arc's step k is hole k + 1)
  HolePoint target;   // the current hole's
  int16_t at_zero[2]; // X, Y: the distance shows zero at the axis's decimals
  int16_t bell_rung;  // this arrival at the hole has rung
};
extern HolePattern hole_pattern;

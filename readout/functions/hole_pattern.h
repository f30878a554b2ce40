// Hole patterns: a bolt-hole circle or a line of holes, typed once, then
// driven to one hole after the other, X and Y showing the distance still to
// go. Values are in the readout's displayed units, angles in degrees.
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
};

// Hole k (1 to holes), computed from the typed values alone, never from the
// hole before, so that the last hole is as exact as the first.
HolePoint circle_hole(const BoltCircle& circle, int k);
HolePoint line_hole(const HoleLine& line, int k);

// The point at `degrees` from (x, y), `length` away: exact on the axes
// (multiples of 90 degrees), whatever the angle's size.
HolePoint point_at(long double x, long double y, long double length, long double degrees);

inline constexpr int16_t kNoPattern = 0;
inline constexpr int16_t kCirclePattern = 1;
inline constexpr int16_t kLinePattern = 2;

// The pattern the readout runs.
struct HolePattern {
  int16_t kind;  // kNoPattern while none runs
  BoltCircle circle;
  HoleLine line;
  int16_t holes;
  int16_t hole;       // 1 to holes
  HolePoint target;   // the current hole's
  int16_t at_zero[2]; // X, Y: the distance shows zero at the axis's decimals
  int16_t bell_rung;  // this arrival at the hole has rung
};
extern HolePattern hole_pattern;

bool pattern_running();
void start_circle(const BoltCircle& circle);
void start_line(const HoleLine& line);
void end_pattern();
// The next (+1) or previous (-1) hole, wrapping at either end.
void step_hole(int step);
// "Hole 3 of 8", centred on row 4, and in the readout's model.
void draw_hole_line();

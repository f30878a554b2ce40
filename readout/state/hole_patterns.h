// The hole pattern the readout runs, as a record: the typed values of a
// bolt-hole circle or a line of holes, and the hole it stands at. Values are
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
};

inline constexpr int16_t kNoPattern = 0;
inline constexpr int16_t kCirclePattern = 1;
inline constexpr int16_t kLinePattern = 2;
// The highest kind there is (a kept state with a higher one is refused): a
// new kind moves it.
inline constexpr int16_t kLastPattern = kLinePattern;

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

// Settings of the readout's functions beyond the 45 items of encode.cfg:
// base units, diameter mode, speed lines, the tool table and the glitch
// filter. They live in
// vantor.cfg beside encode.cfg (vantor_cfg.h), which never changes form.
#pragma once
#include <cstdint>

// What an axis's count unit measures.
inline constexpr int16_t kBaseInch = 0;
inline constexpr int16_t kBaseMm = 1;
extern int16_t base_unit_X, base_unit_Y, base_unit_Z;

// 1: the axis shows twice its value (a lathe's cross slide reads diameter).
extern int16_t diameter_X, diameter_Y, diameter_Z;

// 1: each axis's speed on the row under it.
extern int16_t speed_lines;

// The glitch filter's hold time in us (glitch_filter.h); 0 is off.
inline constexpr int16_t kMaxFilterUs = 10000;
extern int16_t filter_us;

// Tools 1-16, each with an X offset (a radius) and a Z offset, in the base
// units of X and Z. Tool 0 is "no tool": its offsets stay 0.
inline constexpr int kToolCount = 16;
struct Tool {
  long double x_offset;
  long double z_offset;
  long double diameter;  // a mill tool's cutting diameter; 0 none given
};
extern Tool tools[kToolCount + 1];
extern int16_t active_tool;  // 0 none, 1-16

// Every item at its value before vantor.cfg is read.
void functions_defaults();

// One axis's items by number (1 X, 2 Y, 3 Z; any other answers X).
int16_t& base_unit_of(int axis);
int16_t& diameter_of(int axis);

// The base an axis counts in: `unit_mode` 1 (inch to mm) implies inches,
// 2 (mm to inch) millimetres; otherwise its `base_unit_X`.
int16_t axis_base(int axis);
// Each axis's `base_unit_X` made what its `unit_mode` implies.
void sync_base_units();

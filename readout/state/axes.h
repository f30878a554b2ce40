// One axis's items by axis number (1 X, 2 Y, 3 Z) or letter ('x', 'y', 'z'),
// so that code written once serves all three axes.
#pragma once
#include <cstdint>

#include "readout/state/state.h"

struct Axis {
  int number;   // 1, 2, 3
  char letter;  // 'x', 'y', 'z'
  char name;    // 'X', 'Y', 'Z'
  long double& encoder;
  long double& unit;
  AxisCounter& counter;
  Backlash& backlash;
  BacklashHistory& history;
  int16_t& lash_zeroed;
  int16_t& lash_preset;
  int32_t& counts_360;
  int16_t& rotary;
  int16_t& angle_format;
  int16_t& show_revs;
  int16_t& revolutions;
};

// Axis 1, 2 or 3; any other number answers X.
Axis axis_by_number(int number);
// 'x', 'y' or 'z' (either case); any other letter answers X.
Axis axis_by_letter(char letter);

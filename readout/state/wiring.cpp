/*
 * Turns the wiring of the axes into a 256-entry lookup table, and checks assignments for bad or
 * shared lines. The table does not follow axis_lines by itself: build_line_map() must run after
 * each change.
 */
#include "readout/state/wiring.h"

AxisLines axis_lines[3] = {kUsualLines[0], kUsualLines[1], kUsualLines[2]};
constinit std::array<uint8_t, 256> line_map = identity_line_map();

void wiring_defaults() {
  for (int a = 0; a < 3; ++a) axis_lines[a] = kUsualLines[a];
  build_line_map();
}

void build_line_map() {
  // to[pin] = the bit that pin's line takes in the samplers' byte.
  int to[8];
  bool used[8] = {};
  for (int a = 0; a < 3; ++a) {
    to[axis_lines[a].first & 7] = 2 * a;
    to[axis_lines[a].second & 7] = 2 * a + 1;
    used[axis_lines[a].first & 7] = used[axis_lines[a].second & 7] = true;
  }
  // Six distinct pins leave two for bits 6 and 7; a shared pin would leave a third, whose bit 8
  // the cast to a byte drops.
  int spare = 6;
  for (int pin = 0; pin < 8; ++pin)
    if (!used[pin]) to[pin] = spare++;
  for (int raw = 0; raw < 256; ++raw) {
    unsigned mapped = 0;
    for (int pin = 0; pin < 8; ++pin)
      if (raw >> pin & 1) mapped |= 1u << to[pin];
    // With X on pins 2 and 3, raw 0x04 maps to 0x01.
    line_map[raw] = static_cast<uint8_t>(mapped);
  }
}

const char* lines_problem(int first, int second) {
  if (first < 0 || first > 7 || second < 0 || second > 7) return "lines are 0 to 7";
  if (first == second) return "the two lines must differ";
  return nullptr;
}

// When -1 is returned, `one` and `other` are left untouched.
int shared_bit(const AxisLines (&lines)[3], int& one, int& other) {
  for (int b = 1; b < 3; ++b)
    for (int a = 0; a < b; ++a)
      for (int bit : {lines[b].first, lines[b].second})
        if (bit == lines[a].first || bit == lines[a].second) {
          one = a;
          other = b;
          return bit;
        }
  return -1;
}

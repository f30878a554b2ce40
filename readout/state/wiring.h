// Which data lines of the port each axis's scale is wired to, and the
// table that puts them where the samplers expect them. The samplers read
// every data byte through `line_map`, so the decoder and everything after
// it always see X on bits 0-1, Y on 2-3 and Z on 4-5 whatever pins the
// scales are on.
#pragma once
#include <array>
#include <cstdint>

// An axis's two data bits (0-7): its first line (A) and its second (B).
struct AxisLines {
  int16_t first;
  int16_t second;
  bool operator==(const AxisLines&) const = default;
};
inline constexpr AxisLines kUsualLines[3] = {{0, 1}, {2, 3}, {4, 5}};

// X, Y, Z. Written by the main flow with the handler held off (and the
// table rebuilt in the same step); the samplers read only `line_map`.
extern AxisLines axis_lines[3];
// line_map[pins] = the byte the samplers take: bit a of the pins moved to
// the bit its axis and line give it; the two bits no axis uses go to bits
// 6 and 7 in their order. A permutation of the bits, so two bytes are
// equal exactly when the pins were.
// Holds the identity from the program's first instruction on: the usual
// lines.
extern std::array<uint8_t, 256> line_map;

constexpr std::array<uint8_t, 256> identity_line_map() {
  std::array<uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = static_cast<uint8_t>(i);
  return map;
}

// Every axis on its usual lines and the table the identity.
void wiring_defaults();
// `line_map` made from `axis_lines`, which must be a valid assignment.
void build_line_map();

// Why `first`, `second` are no axis's lines: "lines are 0 to 7" or "the
// two lines must differ"; nullptr when they can be.
const char* lines_problem(int first, int second);
// The first bit two axes of `lines` share, or -1 when none does; `other`
// gets the later axis (0-2) that shares it and `one` the earlier.
int shared_bit(const AxisLines (&lines)[3], int& one, int& other);

// The data bit (0-7) that carries axis 0-2's line 0 (A) or 1 (B).
inline int bit_of(const AxisLines& lines, int line) { return line == 0 ? lines.first : lines.second; }

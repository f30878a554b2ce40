// The line monitor's hints: findings about the wiring in words, judged on
// the line counts since a baseline (the monitor's start, or the key that
// clears them) and over the last second. Pure: looks in, lines out.
#pragma once
#include <string>
#include <vector>

#include "readout/display/line_view.h"

// Thresholds of the rules (line_hints.cpp holds the rules themselves).
inline constexpr uint64_t kHintEdges = 16;        // a line that changed this often is alive
inline constexpr uint64_t kHintJumps = 8;         // joined: this many jumps, half the changes or more
inline constexpr double kHintNoiseEdges = 64;     // edges a second on an axis's lines...
inline constexpr int64_t kHintRestSteps = 2;      // ... while its net steps stay within this

struct HintLooks {
  const LineSnapshot& base;        // counts since this look
  const LineSnapshot& now;
  const LineSnapshot& second_ago;  // a look about a second before `now`
  const AxisLines (&lines)[3];
  bool interrupt_mode;             // nAck carries the interrupt
};

// One line per finding: per axis X, Y, Z (the first rule that holds), then
// the status lines.
std::vector<std::string> line_hints(const HintLooks& looks);

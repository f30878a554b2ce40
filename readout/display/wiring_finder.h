// The wiring guide ("Find the scales"): asks for each axis in turn to be
// moved back and forth, finds the two data lines that change with it and
// checks with the line probe that they are one scale in quadrature, then
// asks for a move in the + direction and tells whether the axis's direction
// must be reversed. Pure: looks and keys in, what to show and what the
// probe should do out; the screen sets the probe and stores the result.
#pragma once
#include <cstdint>
#include <string>

#include "readout/display/line_view.h"

inline constexpr uint64_t kFindEdges = 16;    // edges on each of the two lines
inline constexpr uint64_t kFindChanges = 16;  // probe changes before a pair is judged
inline constexpr uint64_t kFindSteps = 16;    // net steps that tell the direction
// Before the move in the + direction is asked for, the axis stands this
// long, so that the end of the back-and-forth move is not taken for it.
inline constexpr uint64_t kFindRestNs = 500'000'000;

enum class FinderStep { move, direction, offer, refused, finished };

struct AxisFound {
  bool found;           // lines found (else the axis keeps its own)
  AxisLines lines;      // first (A) the lower bit
  bool direction_known;
  int16_t direction;    // what the axis's direction must be: 1 swaps the lines
};

struct WiringFinder {
  FinderStep step;
  int axis;                // 0-2 while moving or judging the direction
  AxisFound result[3];
  uint8_t taken;           // bits found for earlier axes in this run
  int8_t probe_first, probe_second;  // the pair on probe, -1 none
  LineSnapshot step_start;  // the counts as the step began
  LineProbe probe_start;   // the probe's counts as it was set or the step began
  bool settled;            // direction: the axis stood still, the + move is asked for
  uint64_t probe_changes;  // direction: the probe's changes at the last look, and
  uint64_t changed_at;     // when they last grew
  std::string live;        // row 22: what the lines do now
  std::string said;        // row 23: the last axis's result
};

// What the screen is to do with the probe after a look.
struct ProbeRequest {
  bool change;      // set it as below (or off with first -1)
  int first, second;
};

void finder_start(WiringFinder& f, const LineSnapshot& now);
// One look at the lines; `directions`: the axes' direction items now.
ProbeRequest finder_look(WiringFinder& f, const LineSnapshot& now, const int16_t (&directions)[3]);
// Esc: the rest of the axis's steps skipped (it keeps what it has).
ProbeRequest finder_skip(WiringFinder& f, const LineSnapshot& now, const int16_t (&directions)[3]);

// Row 21: what to do now, e.g. "Move X back and forth now".
std::string finder_prompt(const WiringFinder& f);
// Row 24 at the end: the offer "Store X on 2,3 reversed, Y on 0,1? y/n", or
// why nothing can be stored.
std::string finder_offer(const WiringFinder& f, const AxisLines (&current)[3], const int16_t (&directions)[3]);
// The assignment the result makes of `current`.
void finder_assignment(const WiringFinder& f, const AxisLines (&current)[3], AxisLines (&out)[3]);

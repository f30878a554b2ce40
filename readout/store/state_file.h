// vantor.state: what a restart needs to show the positions where they were,
// written while the program runs and read at start. A text of `key = value`
// lines between a header and a checksum, so that a file cut short, changed
// by a flipped bit or written by something else is never taken.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "readout/state/hole_patterns.h"
#include "readout/state/state.h"

inline constexpr const char* kStateFileName = "vantor.state";
// The record the operator declined at the last start, as it was read: one
// generation, so that a slip can be undone by copying it back.
inline constexpr const char* kStateOldFileName = "vantor.state.old";
inline constexpr int kStateVersion = 1;

// One axis as kept.
struct AxisKept {
  long double position;  // encoder_X, exact
  int16_t revolutions;
  int32_t errors;         // the running total
  int32_t error_base[5];  // per set (Master, A-D): E is errors minus this
  int16_t phase, lastphase, lastlastphase;  // decoder history
  long double lash_value;
  int16_t lash_tension;
  int16_t lash_rightleft;
  BacklashHistory lash_history;
  // The settings the position depends on, as they were when it was counted.
  long double unit;
  int16_t direction;
  int16_t rotary;
  int32_t counts_360;
  int16_t at_rest;  // no step in the interval before the write
  int16_t referenced;  // its reference mark was found since the program started
};

struct KeptState {
  uint64_t sequence;  // one more at every write
  int64_t saved_at;   // seconds since 1970, UTC
  int16_t mode;       // the coordinate set in use
  long double mode_zero[4][3];
  AxisKept axis[3];
  // The hole pattern that runs (kind kNoPattern: none), and its hole.
  int16_t pattern_kind;
  BoltCircle circle;
  HoleLine line;
  HoleGrid grid;
  StepArc arc;
  int16_t hole;
  int16_t active_tool;  // 0 none, 1-16 (the table itself is in vantor.cfg)
};

// Why a file was not used: `cut_short`, it ends at a line's end before its
// checksum; `out_of_range`, it is sound but a field holds what the program
// never writes (store/state_ranges.h).
enum class StateRefusal : int16_t { none, empty, foreign, unknown_version, damaged, cut_short, out_of_range };

std::string state_text(const KeptState& state);
// Reads `text` into `state` only when the whole file is sound and every
// field is in its range.
StateRefusal parse_state(const std::string& text, KeptState& state);
// "the file is empty", ...; `text` gives the version for unknown_version,
// and the field and its value for out_of_range.
std::string refusal_reason(StateRefusal refusal, const std::string& text);

// Every field the same, bit for bit (the comparison of two texts, without
// making them).
bool same_state(const KeptState& a, const KeptState& b);

// CRC-32 (the polynomial of zip and PNG).
uint32_t state_checksum(const char* data, size_t length);

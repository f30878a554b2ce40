// Every rise of an axis's error count (E), as a record for the error log:
// when, which axis, why, and where the axis stood. The samplers leave them
// in a ring in static storage; the main flow takes them from there with the
// handler held off and does all the formatting and writing.
#pragma once
#include <cstdint>

enum class ERise : uint8_t {
  jump,     // the decoder rejected a change of both lines at once
  broken,   // it rejected a one-line change: its history held a jump
  gap,      // polling: a gap between reads that could hold two phases
  rate,     // two reads in a row each saw a step the same way
  start,    // a start that a gap before it could have hidden
  merged,   // interrupts: edges merged over a time that could hold two phases
  stale,    // a position restored from vantor.state that may be wrong
  lines,    // the axis was put on other lines: its count was made on the old
};
inline constexpr int kERiseKinds = 8;

struct ERecord {
  uint64_t at_ns;        // the board's clock
  long double position;  // the axis's position as E rose
  uint64_t detail_ns;    // the gap or interval the rule judged
  uint64_t edges;        // merged: the edges merged
  int32_t errors;        // the axis's running total after the rise
  int8_t axis;           // 0 X, 1 Y, 2 Z
  ERise kind;
  bool polling;          // the polling step saw it (else the handler)
};

inline constexpr uint64_t kERingSize = 256;

// One writer at a time (the sampler that is active, or the main flow with
// the handler held off); the main flow reads with the handler held off.
struct ERing {
  ERecord record[kERingSize];
  uint64_t written;  // records left since start; the next goes to written % size
  uint64_t taken;    // records the main flow has taken
  uint64_t dropped;  // rises that found the ring full, since the last take
  uint64_t count[3][kERiseKinds];  // every rise, per axis and kind (never dropped)
};
extern ERing e_ring;

// A rise of E on axis 0-2. Cheap: a few stores, no call.
inline void note_e(int axis, ERise kind, long double position, int32_t errors, uint64_t at_ns,
                   bool polling, uint64_t detail_ns = 0, uint64_t edges = 0) {
  ++e_ring.count[axis][static_cast<int>(kind)];
  if (e_ring.written - e_ring.taken >= kERingSize) {
    ++e_ring.dropped;
    return;
  }
  e_ring.record[e_ring.written % kERingSize] = {at_ns, position, detail_ns, edges, errors,
                                                static_cast<int8_t>(axis), kind, polling};
  ++e_ring.written;
}

// Everything forgotten (program start; tests).
void e_ring_clear();

// What each line of the port does, counted by the samplers as they read:
// edges per line and the shortest time a line held each level, for the 8
// data lines (on every read that found them changed: one XOR with the last
// byte and a count per changed bit) and, while someone looks at them, the
// 5 status lines. Per axis, the phase changes the samplers handed on, the
// jumps among them (both lines at once) and the net steps. The main flow
// reads the counts with the handler held off, as it reads the positions.
#pragma once
#include <cstdint>

inline constexpr int kDataLines = 8;
inline constexpr int kStatusLines = 5;
inline constexpr int kPortLines = kDataLines + kStatusLines;
// Index of a status line: data lines are 0-7, the status lines follow in
// the order of their pins: nAck (10), Busy (11), Paper End (12), Select
// (13), nError (15).
inline constexpr int kNAck = 8, kBusy = 9, kPaperEnd = 10, kSelect = 11, kNError = 12;
// The status register's bit of each status line (Busy, bit 7, reads
// inverted: the register holds 0 while the pin is high).
inline constexpr int kStatusBit[kStatusLines] = {6, 7, 5, 4, 3};
inline constexpr uint8_t kStatusInverted = 0x80;
inline constexpr uint8_t kStatusLineBits = 0xF8;

struct LineCount {
  uint64_t edges;         // changes of level seen
  uint64_t changed_at;    // the read that saw the last one
  uint64_t shortest[2];   // shortest time held low [0] and high [1]; 0 unknown
  bool timed;             // changed_at holds a change
};

struct AxisSteps {
  uint64_t changes;  // phase changes handed to the decoder
  uint64_t jumps;    // of them, both lines at once
  int64_t net;       // one-phase changes forward less those back
};

// A pair of data lines decoded on their own, whoever they belong to: how
// the wiring guide tells whether two lines are one scale's, and its way
// round. Set by the main flow (handler held off); `mask` 0 is off.
struct LineProbe {
  uint8_t mask;
  int8_t first, second;  // the data bits taken as A and B
  int8_t phase;          // A + 2 x B at the last change
  uint64_t changes, jumps;
  int64_t net;           // along 0, 2, 3, 1 with that phase
};

struct LineCounts {
  uint8_t last_raw;        // the data pins at the last changed read
  uint8_t status_pins;     // the status register's bits 3-7 with Busy as at its pin
  uint8_t status_low_seen; // of those, each bit that read 0 at some read
  bool status_primed;      // status_pins holds a read
  uint64_t status_reads;
  LineCount line[kPortLines];
  AxisSteps axis[3];
  LineProbe probe;
};

// One instance, written by whichever sampler is active.
extern LineCounts line_counts;
// 1: the samplers read the status register too (one more port access per
// read). Written by the main flow with the handler held off.
extern int16_t watch_status_lines;

namespace line_detail {
// +1 forward along 0, 2, 3, 1, -1 back, 0 for a jump: [from << 2 | to].
inline constexpr int8_t kStepOf[16] = {0, -1, 1, 0, 1, 0, 0, -1, -1, 0, 0, 1, 0, 1, -1, 0};

inline void edge(LineCount& l, int was_high, uint64_t now) {
  if (l.timed) {
    const uint64_t held = now - l.changed_at;
    uint64_t& shortest = l.shortest[was_high];
    if (shortest == 0 || held < shortest) shortest = held != 0 ? held : 1;
  }
  l.timed = true;
  l.changed_at = now;
  ++l.edges;
}

void probe_change(uint8_t raw);
}  // namespace line_detail

// A read at `now` found the data pins `raw` differing from the last.
inline void count_lines(uint8_t raw, uint64_t now) {
  LineCounts& c = line_counts;
  const unsigned diff = raw ^ c.last_raw;
  for (unsigned d = diff; d != 0; d &= d - 1) {
    const int bit = __builtin_ctz(d);
    line_detail::edge(c.line[bit], c.last_raw >> bit & 1, now);
  }
  if (c.probe.mask & diff) [[unlikely]] line_detail::probe_change(raw);
  c.last_raw = raw;
}

// Axis 0-2 changed from phase `from` to `to` (both formed by the sampler).
inline void count_axis_change(int axis, int16_t from, int16_t to) {
  AxisSteps& s = line_counts.axis[axis];
  ++s.changes;
  s.jumps += ((from ^ to) & 3) == 3;
  s.net += line_detail::kStepOf[(from & 3) << 2 | (to & 3)];
}

// The status register as read at `now`.
void count_status(uint8_t status, uint64_t now);

// The probe on data bits `first` (A) and `second` (B), counting from the
// pins as they stand; the caller holds the handler off.
void probe_lines(int first, int second);
void probe_off();

// Every count back to zero (start; tests). The caller holds the handler off.
void line_counts_clear();

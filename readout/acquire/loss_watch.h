// Possible losses that the decoder cannot see. A sampler that reads too
// seldom for an axis's speed may miss three or four phases in a row: three
// read as one clean step back and four as none, so the decoder counts no
// error. The watch times every read and raises such a chance in the axis's
// error count and error flag (one for each gap or pair of reads that could
// have hidden a step), beside the decoder's own rejections:
//  - a gap: the time between two reads while the axis moved was at least
//    two of its recent phase periods (at two phases the decoder sees a jump;
//    from there on three could fit);
//  - a rate the sampler cannot follow: the axis changed at two reads in a
//    row, one phase the same way each time (a glitch goes and comes back);
//  - a start hidden in a gap: an axis that stood still is found moving
//    soon after a gap, and its speed once it shows (between its second and
//    third changes, both seen on time) would have moved it two phases in
//    that gap (it may have been moving for the whole gap);
//  - in interrupt mode, where reads come only with nAck edges: edges merged
//    into a pending request (samples that never happened) over a time in
//    which a moving axis could have moved two phases, or, as a standing
//    axis starts, more merged edges than axes found changed over a time in
//    which it could have moved two phases at the speed it then shows.
//    Merged edges over a shorter time lost nothing (two axes stepping at
//    once, a nAck clock faster than the steps) and are not counted.
// A phase period is the shorter of the axis's last two change-to-change
// intervals, so one interval stretched by a gap does not blunt the rule.
// Each interval is taken at its longest: a change is known only to have
// happened since the read before the one that saw it, and a change seen late
// shortens the next interval by as much as it lengthened its own (with the
// shorter of the two taken, the period would come out short and a later
// gap be flagged that could not hold two phases). An axis counts as moving
// at a read when it changed within two periods before.
#pragma once
#include <cstdint>

#include "platform/pc/health.h"
#include "readout/state/e_records.h"

struct AxisWatch {
  uint64_t changed_at;    // time of the read that saw its last change
  uint64_t changed_slack; // how much earlier the change may have come
  uint64_t changed_read;  // that read's number; 0: none since a restart
  uint64_t interval;      // between its last two changes; 0: unknown
  uint64_t period;        // the shorter of its last two intervals; 0: unknown
  uint64_t start_gap;     // the last long gap before it started, and
  uint64_t start_gap_end;  // when that gap ended
  uint64_t started_at;     // the read that found it starting
  int8_t start_changes;    // changes until its speed is judged
  int8_t last_step;       // +1 / -1 for a one-phase change, 0 for a jump
};

struct LossWatch {
  uint64_t last_read_at;
  uint64_t gap;            // between the last read and the one before it
  uint64_t long_gap;       // polling: the last gap examined, and when it ended
  uint64_t long_gap_end;
  uint64_t reads;          // number of the last read; 0: none since a restart
  uint64_t look_closer;    // a longer gap is examined (ns)
  uint64_t edges_merged;   // interrupt: the line's merged edges at the last run
  uint64_t merged_now;     // interrupt: edges merged into this run
  int changed_now;         // axes whose phase changed at the last read
  AxisWatch axis[3];
};

extern LossWatch poll_watch, irq_watch;

// The polling step's read at `now` (ns): examines the gap since the
// previous read when it is long enough to matter.
void watch_gap(LossWatch& w, uint64_t now);
inline void watch_read(LossWatch& w, uint64_t now) {
  w.gap = now - w.last_read_at;
  if (w.gap > w.look_closer && w.reads != 0) [[unlikely]] watch_gap(w, now);
  w.last_read_at = now;
  ++w.reads;
  pc::health_add(pc::sampling_health.samples);
}

// The interrupt handler's read at `now`, with the port line's count of
// merged edges and the number of axes whose lines differ from the last read.
void watch_interrupt(LossWatch& w, uint64_t now, uint64_t edges_merged, int changed);

// Axis 0-2 changed from phase `from` to `to` at the current read. `polling`:
// the reads come on their own, not with the changes.
void watch_change(LossWatch& w, int axis, int16_t from, int16_t to, bool polling);

// One possible error on axis 0-2, shown as the decoder's are (`errors`,
// `error_flag`), with `errors_changed` asking the readout to redraw E. Not
// `changed`: the position did not move, and a call of the backlash
// compensation at an unchanged position would shift its history. The error
// log gets the rule that raised it (`kind`), the time it judged and, for
// merged edges, their number.
void raise_loss(int axis, ERise kind = ERise::gap, uint64_t detail_ns = 0, uint64_t edges = 0,
                bool polling = true);

// Sampling stops or moves to another port: the next read has no previous
// one, and no axis a known speed.
void watch_restart(LossWatch& w);

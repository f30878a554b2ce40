#include "readout/acquire/loss_watch.h"

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/pc/health.h"
#include "readout/state/axes.h"
#include "readout/state/e_records.h"
#include "readout/state/state.h"

LossWatch poll_watch, irq_watch;

namespace {

// Both factors follow from the encoder: a phase lasts one period, so a
// reader that looked within two periods of the last change saw the axis in
// motion, and a gap of two periods holds two phase changes at that speed
// (at three the decoder can no longer tell).
constexpr uint64_t kPeriodsMoving = 2;
constexpr uint64_t kPeriodsLost = 2;
// Gaps longer than this are always examined, so that one that may have
// hidden an axis's start is known when its speed shows afterwards. Far
// above the polling step's ordinary reads (1-2 us on a PC's port).
constexpr uint64_t kExamineGapsOverNs = 5000;

// Places along the forward cycle 0, 2, 3, 1.
constexpr int kPlace[4] = {0, 3, 1, 2};

AxisCounter& counter_of(int axis) {
  switch (axis) {
    case 1: return counter_Y;
    case 2: return counter_Z;
    default: return counter_X;
  }
}

// +1 forward, -1 backward, 0 for a jump over a phase.
int8_t step_of(int16_t from, int16_t to) {
  switch ((kPlace[to & 3] - kPlace[from & 3] + 4) % 4) {
    case 1: return 1;
    case 3: return -1;
    default: return 0;
  }
}

bool moving(const AxisWatch& ax, uint64_t at) {
  return ax.changed_read != 0 && ax.period != 0 && at - ax.changed_at < kPeriodsMoving * ax.period;
}

// The shortest gap that could matter next: one that may hold a loss on a
// moving axis, or a new longest gap for the health figures.
void update_look_closer(LossWatch& w) {
  const pc::SamplingHealth& h = pc::sampling_health;
  uint64_t shortest = std::min(kExamineGapsOverNs, h.longest_gap_ns.load(std::memory_order_relaxed));
  for (int a = 0; a < 3; ++a) {
    const AxisWatch& ax = w.axis[a];
    if (!moving(ax, w.last_read_at)) continue;
    shortest = std::min({shortest, kPeriodsLost * ax.period,
                         h.axis[a].longest_gap_ns.load(std::memory_order_relaxed)});
  }
  w.look_closer = shortest;
}

// A gap of `gap` ns before the read now due: one possible error on each
// axis it could have hidden a step of. `edges`: the nAck edges the gap held
// (interrupts; 0 polling), which at the axis's speed bound the time it
// moved in a gap that began with a rest.
void judge_gap(LossWatch& w, uint64_t gap, uint64_t edges = 0) {
  for (int a = 0; a < 3; ++a) {
    const AxisWatch& ax = w.axis[a];
    if (!moving(ax, w.last_read_at)) continue;
    const uint64_t moved_for = edges != 0 ? std::min(gap, edges * ax.period) : gap;
    pc::health_raise(pc::sampling_health.axis[a].longest_gap_ns, moved_for);
    if (gap >= kPeriodsLost * ax.period)
      raise_loss(a, edges != 0 ? ERise::merged : ERise::gap, gap, edges != 0 ? edges - 1 : 0,
                 &w == &poll_watch);
  }
}

}  // namespace

void raise_loss(int axis, ERise kind, uint64_t detail_ns, uint64_t edges, bool polling) {
  AxisCounter& c = counter_of(axis);
  c.errors = static_cast<int32_t>(static_cast<uint32_t>(c.errors) + 1u);
  c.error_flag = 1;
  c.errors_changed = 1;
  note_e(axis, kind, axis_by_number(axis + 1).encoder, c.errors, pc::clock_ns(), polling, detail_ns,
         edges);
  pc::health_add(pc::sampling_health.gaps_flagged);
  pc::health_add(pc::sampling_health.axis[axis].gaps_flagged);
}

void watch_gap(LossWatch& w, uint64_t now) {
  const uint64_t gap = now - w.last_read_at;
  pc::health_raise(pc::sampling_health.longest_gap_ns, gap);
  w.long_gap = gap;
  w.long_gap_end = now;
  judge_gap(w, gap);
  update_look_closer(w);
}

void watch_interrupt(LossWatch& w, uint64_t now, uint64_t edges_merged, int changed) {
  // A count set back (the chip reset) gives no merged edges.
  const uint64_t merged = edges_merged >= w.edges_merged ? edges_merged - w.edges_merged : 0;
  w.edges_merged = edges_merged;
  w.merged_now = w.reads != 0 ? merged : 0;
  w.changed_now = changed;
  w.gap = now - w.last_read_at;
  // Each axis found changed accounts for one edge (nAck from the lines);
  // only the edges beyond those may have been phases nobody read.
  if (w.merged_now > uint64_t(changed)) judge_gap(w, w.gap, w.merged_now + 1);
  w.last_read_at = now;
  ++w.reads;
  pc::health_add(pc::sampling_health.samples);
}

void watch_change(LossWatch& w, int axis, int16_t from, int16_t to, bool polling) {
  AxisWatch& ax = w.axis[axis];
  const uint64_t now = w.last_read_at;
  const int8_t step = step_of(from, to);
  const bool starting = !moving(ax, now - w.gap);
  if (ax.changed_read != 0) {
    // Between the reads that saw the two changes, and the longest the
    // interval between the changes themselves may have been.
    const uint64_t seen = now - ax.changed_at;
    const uint64_t interval = seen + ax.changed_slack;
    // On a clock that stands still nothing is judged.
    if (polling && ax.changed_read + 1 == w.reads && seen != 0 && step != 0 &&
        step == ax.last_step)
      raise_loss(axis, ERise::rate, seen, 0, polling);
    // A start found after a gap, judged at the speed shown once the first
    // change (perhaps seen late) is behind.
    if (ax.start_changes > 0 && --ax.start_changes == 0 && seen != 0 &&
        ax.start_gap >= kPeriodsLost * interval &&
        ax.started_at - ax.start_gap_end < kPeriodsLost * interval)
      raise_loss(axis, ERise::start, ax.start_gap, 0, polling);
    ax.period = ax.interval != 0 ? std::min(interval, ax.interval) : interval;
    ax.interval = interval;
    if (ax.period != 0) w.look_closer = std::min(w.look_closer, kPeriodsLost * ax.period);
  }
  // The gap a start may hide: polling, the last long one; interrupts, the
  // time since the last run when more edges merged than axes changed.
  if (starting) {
    ax.start_gap = polling ? w.long_gap : w.merged_now > uint64_t(w.changed_now) ? w.gap : 0;
    ax.start_gap_end = polling ? w.long_gap_end : now;
    ax.started_at = now;
    ax.start_changes = ax.start_gap != 0 ? 2 : 0;
  }
  // Polling reads come on their own: the change came since the last read.
  // A handler run comes with an edge, unless edges merged (a late run).
  ax.changed_slack = polling || w.merged_now != 0 ? w.gap : 0;
  ax.changed_at = now;
  ax.changed_read = w.reads;
  ax.last_step = step;
}

void watch_restart(LossWatch& w) {
  w.reads = 0;
  w.look_closer = 0;
  for (AxisWatch& ax : w.axis) ax = AxisWatch{};
}

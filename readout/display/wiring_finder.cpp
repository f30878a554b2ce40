/*
 * Runs the wiring guide as a state machine that its caller polls: finder_start begins with X,
 * finder_look takes each new snapshot, and finder_skip passes over a step. The move step picks the
 * two busiest free lines and judges them by the probe; the direction step waits for rest, then
 * reads the sign of the net count. Progress lives in WiringFinder, where stored snapshots turn
 * running totals into counts for the step. The caller must carry out a returned ProbeRequest
 * before the next look, which takes the probe's counts as those of the requested pair.
 */
#include "readout/display/wiring_finder.h"

#include <algorithm>

#include "readout/state/number_text.h"

namespace {

char axis_name(int a) { return "XYZ"[a]; }

std::string line_with_pin(int bit) {
  return std::string(line_name(bit)) + " (pin " + std::to_string(line_pin(bit)) + ")";
}

// The data bits by their edges since the step began, most first; bits
// found for earlier axes left out.
struct Active {
  int bit[kDataLines];
  uint64_t edges[kDataLines];
  int count;
};

Active active_lines(const WiringFinder& f, const LineSnapshot& now) {
  Active a{};
  for (int bit = 0; bit < kDataLines; ++bit) {
    if (f.taken >> bit & 1) continue;
    a.bit[a.count] = bit;
    a.edges[a.count++] = now.counts.line[bit].edges - f.step_start.counts.line[bit].edges;
  }
  // Insertion sort, which moves a bit only past a strictly smaller count, so lines with equal
  // edges stay in bit order.
  for (int i = 1; i < a.count; ++i)
    for (int j = i; j > 0 && a.edges[j] > a.edges[j - 1]; --j) {
      std::swap(a.edges[j], a.edges[j - 1]);
      std::swap(a.bit[j], a.bit[j - 1]);
    }
  return a;
}

std::string changing_text(const Active& a) {
  std::string text = "changing:";
  int shown = 0;
  for (int i = 0; i < a.count && shown < 3; ++i) {
    // The counts are sorted, so the first zero means that no later line has changed either.
    if (a.edges[i] == 0) break;
    text += std::string(shown++ == 0 ? " " : ", ") + line_with_pin(a.bit[i]) + " " +
            grouped(static_cast<int64_t>(a.edges[i]));
  }
  return shown == 0 ? "changing: nothing yet" : text;
}

// Makes the present totals the zero point of the new step. The text in said is left alone, so the
// last axis's result stays on show while the next step runs.
void begin_step(WiringFinder& f, FinderStep step, const LineSnapshot& now) {
  f.step = step;
  f.step_start = now;
  f.probe_start = now.counts.probe;
  f.live.clear();
  f.settled = false;
  f.probe_changes = now.counts.probe.changes;
  f.changed_at = now.at_ns;
}

// The next axis, or the end of the run.
ProbeRequest next_axis(WiringFinder& f, const LineSnapshot& now) {
  f.probe_first = f.probe_second = -1;
  if (++f.axis < 3) {
    begin_step(f, FinderStep::move, now);
  } else {
    // finder_prompt takes the axis letter before it looks at the step, so axis must stay within
    // 0-2 even after the last one.
    f.axis = 2;
    begin_step(f, FinderStep::offer, now);
  }
  return {true, -1, -1};
}

std::string result_text(int a, const AxisFound& r, const int16_t (&directions)[3]) {
  std::string text = std::string(1, axis_name(a)) + ": " + line_name(r.lines.first) + "," +
                     line_name(r.lines.second) + " (pins " + std::to_string(line_pin(r.lines.first)) + "," +
                     std::to_string(line_pin(r.lines.second)) + "), ";
  if (!r.direction_known) return text + "direction not checked";
  // r.direction is the setting the axis needs and directions[a] the one it has: 0 set and 1 needed
  // reads "must be reversed".
  const bool swapped_now = directions[a] == 1;
  return text + (swapped_now != (r.direction == 1) ? "direction must be reversed" : "direction as set");
}

// Needs at least two looks: one asks for the probe on the leading pair, and a later one judges
// what the probe counted. A change of the leading pair starts the probe again.
ProbeRequest look_for_pair(WiringFinder& f, const LineSnapshot& now) {
  const Active a = active_lines(f, now);
  f.live = changing_text(a);
  // The third line must stay below a quarter of the second: with edges 40, 38 and 9 the pair
  // stands (36 < 38), with 10 it does not (40).
  const bool pair = a.count >= 2 && a.edges[0] >= kFindEdges && a.edges[1] >= kFindEdges &&
                    (a.count < 3 || a.edges[2] * 4 < a.edges[1]);
  if (!pair) return {};
  // Ordered by bit, not by edges, so that two lines overtaking each other in the count do not look
  // like a new pair and restart the probe.
  const int first = std::min(a.bit[0], a.bit[1]), second = std::max(a.bit[0], a.bit[1]);
  if (first != f.probe_first || second != f.probe_second) {
    f.probe_first = static_cast<int8_t>(first);
    f.probe_second = static_cast<int8_t>(second);
    f.probe_start = LineProbe{};  // the probe starts from zero when set
    return {true, first, second};
  }
  const LineProbe& p = now.counts.probe;
  const uint64_t changes = p.changes - f.probe_start.changes, jumps = p.jumps - f.probe_start.jumps;
  if (changes < kFindChanges) return {};
  // More than one jump in eight changes rejects the pair: of 16 changes, 2 jumps pass and 3 do
  // not. Both counts go on growing, so further movement with few jumps can still bring the share
  // down.
  if (jumps * 8 > changes) {
    f.live = std::string(line_name(first)) + " and " + line_name(second) + " change together (" +
             grouped(static_cast<int64_t>(jumps)) + " jumps): joined, or not in quadrature; keep moving";
    return {};
  }
  AxisFound& r = f.result[f.axis];
  r = {true, {static_cast<int16_t>(first), static_cast<int16_t>(second)}, false, 0};
  // Keeps both bits out of active_lines for the later axes; bits 2 and 3 add 0b1100.
  f.taken = static_cast<uint8_t>(f.taken | 1u << first | 1u << second);
  // No probe change is requested here, so the probe stays on this pair and its totals carry on
  // into the direction step.
  begin_step(f, FinderStep::direction, now);
  return {};
}

ProbeRequest look_for_direction(WiringFinder& f, const LineSnapshot& now, const int16_t (&directions)[3]) {
  const LineProbe& p = now.counts.probe;
  if (!f.settled) {
    // Each new change restarts the rest period, so only an unbroken pause of kFindRestNs settles
    // the axis.
    if (p.changes != f.probe_changes) {
      f.probe_changes = p.changes;
      f.changed_at = now.at_ns;
    }
    f.live = std::string(1, axis_name(f.axis)) + " is on " + line_name(f.result[f.axis].lines.first) + "," +
             line_name(f.result[f.axis].lines.second) + ": hold it still a moment";
    if (now.at_ns - f.changed_at < kFindRestNs) return {};
    f.settled = true;
    // Counting starts afresh here, which leaves the back-and-forth steps out of the net.
    f.probe_start = p;
  }
  const int64_t net = p.net - f.probe_start.net;
  const uint64_t changes = p.changes - f.probe_start.changes;
  const uint64_t size = static_cast<uint64_t>(net < 0 ? -net : net);
  f.live = "steps: " + grouped(net);
  // At least three quarters of the changes must remain as net steps: net 17 of 23 waits (68 < 69),
  // net 18 of 24 decides (72 = 72).
  if (size < kFindSteps || size * 4 < changes * 3) return {};
  AxisFound& r = f.result[f.axis];
  r.direction_known = true;
  // Forward along 0, 2, 3, 1 with phase A + 2 x B is the usual bit order.
  r.direction = net > 0 ? 0 : 1;
  // Must come before next_axis, which moves f.axis on.
  f.said = result_text(f.axis, r, directions);
  return next_axis(f, now);
}

}  // namespace

void finder_start(WiringFinder& f, const LineSnapshot& now) {
  f = WiringFinder{};
  f.axis = 0;
  // Zero is a valid bit number, so -1 stands for no pair.
  f.probe_first = f.probe_second = -1;
  begin_step(f, FinderStep::move, now);
}

ProbeRequest finder_look(WiringFinder& f, const LineSnapshot& now, const int16_t (&directions)[3]) {
  switch (f.step) {
    case FinderStep::move: return look_for_pair(f, now);
    case FinderStep::direction: return look_for_direction(f, now, directions);
    default: return {};
  }
}

ProbeRequest finder_skip(WiringFinder& f, const LineSnapshot& now, const int16_t (&directions)[3]) {
  if (f.step == FinderStep::move) {
    f.said = std::string(1, axis_name(f.axis)) + ": skipped, keeps its lines";
  } else if (f.step == FinderStep::direction) {
    // The pair is already in result and taken, so skipping here gives up only the direction check.
    f.said = result_text(f.axis, f.result[f.axis], directions);
  } else {
    f.step = FinderStep::finished;
    return {true, -1, -1};
  }
  return next_axis(f, now);
}

std::string finder_prompt(const WiringFinder& f) {
  const char a = axis_name(f.axis);
  switch (f.step) {
    case FinderStep::move: return std::string("Move ") + a + " back and forth now   (Esc skips " + a + ")";
    case FinderStep::direction:
      if (!f.settled) return std::string("Found ") + a + "   (Esc skips its direction)";
      return std::string("Move ") + a + " in the + direction now   (Esc skips)";
    default: return "Find the scales";
  }
}

void finder_assignment(const WiringFinder& f, const AxisLines (&current)[3], AxisLines (&out)[3]) {
  for (int a = 0; a < 3; ++a) out[a] = f.result[a].found ? f.result[a].lines : current[a];
}

std::string finder_offer(const WiringFinder& f, const AxisLines (&current)[3], const int16_t (&directions)[3]) {
  AxisLines after[3];
  finder_assignment(f, current, after);
  int one = 0, other = 0;
  const int bit = shared_bit(after, one, other);
  // Found pairs cannot overlap, since taken keeps them apart, so a clash involves an axis that
  // keeps its current lines: X found on 2,3 while Y stays on 3,4 gives bit 3.
  if (bit >= 0) {
    // Name the axis that was not found (the one whose lines stay as set).
    const int kept = f.result[one].found ? other : one, found = kept == one ? other : one;
    return std::string(1, axis_name(found)) + " and " + axis_name(kept) + " would share bit " +
           std::to_string(bit) + ": find " + axis_name(kept) + " too, or set lines_" +
           static_cast<char>(axis_name(kept) - 'X' + 'x') + " in vantor.cfg";
  }
  std::string offer;
  for (int a = 0; a < 3; ++a) {
    const AxisFound& r = f.result[a];
    if (!r.found) continue;
    offer += std::string(offer.empty() ? "Store " : ", ") + axis_name(a) + " on " + std::to_string(r.lines.first) +
             "," + std::to_string(r.lines.second);
    // An unchecked direction adds nothing to the offer, just as one that already agrees with the
    // setting.
    if (r.direction_known && (r.direction == 1) != (directions[a] == 1)) offer += " reversed";
  }
  return offer.empty() ? "Nothing found to store" : offer + "? y/n";
}

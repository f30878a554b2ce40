/*
 * Turns a recording into two tables in time order, pin changes with a running edge count and
 * stalls, and answers questions about a clock time by binary search. The constructor applies the
 * speed to every time once, so the lookups work in clock time alone. The events must arrive in
 * time order, since nothing here sorts them. Afterwards only passed_ changes: one atomic per
 * stall, holding when a read first met it.
 */
#include "platform/lpt/sim_replay.h"

#include <algorithm>
#include <cmath>

namespace pc {

namespace {
constexpr uint8_t kEncoderLines = 0x3F;  // a change of these is one nAck edge
}

ReplayTrack::ReplayTrack(uint64_t start, double speed, uint8_t initial, const std::vector<ReplayEvent>& events,
                         uint64_t length)
    : start_(start), end_(start), initial_(initial) {
  // Written as a negation so that NaN falls back to 1 along with zero and negative speeds.
  if (!(speed > 0)) speed = 1;
  auto on_clock = [&](uint64_t rel) { return start + uint64_t(std::llround(double(rel) / speed)); };
  uint8_t pins = initial;
  uint64_t edges = 0;
  for (const ReplayEvent& e : events) {
    const uint64_t at = on_clock(e.at);
    if (e.kind == ReplayEvent::stall) {
      // Rounded up, so that the read that ends it sees what the recorded one saw.
      stalls_.push_back({at, uint64_t(std::ceil(double(e.arg) / speed))});
      continue;
    }
    if (e.kind == ReplayEvent::edges) {
      edges += e.arg;
    } else {
      if (e.pins == pins) continue;
      edges += ((e.pins ^ pins) & kEncoderLines) != 0;
      pins = e.pins;
    }
    // Scaling can round two events onto one time; they share an entry with the last pins and the
    // full count. At speed 4, events at 100 and 101 both land on start + 25.
    if (!changes_.empty() && changes_.back().at == at) {
      changes_.back().pins = pins;
      changes_.back().edges = edges;
    } else {
      changes_.push_back({at, pins, edges});
    }
  }
  passed_ = std::make_unique<std::atomic<uint64_t>[]>(stalls_.size());
  end_ = std::max(on_clock(length), changes_.empty() ? start : changes_.back().at);
  for (const Stall& s : stalls_) end_ = std::max(end_, s.from + s.length);
}

uint8_t ReplayTrack::pins_at(uint64_t t, uint64_t& until) const {
  auto it = std::upper_bound(changes_.begin(), changes_.end(), t,
                             [](uint64_t v, const Change& c) { return v < c.at; });
  if (it != changes_.end()) until = std::min(until, it->at);
  return it == changes_.begin() ? initial_ : (it - 1)->pins;
}

uint64_t ReplayTrack::stalled_until(uint64_t t) const {
  auto it = std::upper_bound(stalls_.begin(), stalls_.end(), t,
                             [](uint64_t v, const Stall& s) { return v < s.from; });
  if (it == stalls_.begin()) return 0;
  --it;
  std::atomic<uint64_t>& passed = passed_[it - stalls_.begin()];
  uint64_t first = passed.load(std::memory_order_relaxed);
  if (first == 0) {
    // If another thread stored its time first, the failed exchange loads that time into `first`,
    // and this read waits like a later one.
    if (passed.compare_exchange_strong(first, t, std::memory_order_relaxed)) return 0;
  }
  return t < first + it->length ? first + it->length : 0;
}

uint64_t ReplayTrack::edges_by(uint64_t t, uint64_t& next) const {
  auto it = std::upper_bound(changes_.begin(), changes_.end(), t,
                             [](uint64_t v, const Change& c) { return v < c.at; });
  if (it != changes_.end() && (next == 0 || it->at < next)) next = it->at;
  return it == changes_.begin() ? 0 : (it - 1)->edges;
}

}  // namespace pc

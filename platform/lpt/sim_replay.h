// A recorded run of a port's data lines, as the simulated port plays it:
// the pins at each change, the times the reads stalled, and the nAck edges
// that merged while they did, all on the clock from the replay's start.
// Made once and never changed, so readers on any thread may use it without
// a lock. Private to platform/lpt.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

struct ReplayEvent {
  enum Kind : uint8_t { lines, stall, edges };
  uint64_t at;   // ns from the recording's start
  Kind kind;
  uint8_t pins;  // lines: data pins 0-7 from here on
  uint64_t arg;  // stall: its length (ns); edges: how many merged there
};

class ReplayTrack {
 public:
  // `events` in time order, played from clock time `start` at `speed`
  // times the recorded pace; `initial` are the pins at `start`, `length`
  // the recording's length (ns).
  ReplayTrack(uint64_t start, double speed, uint8_t initial, const std::vector<ReplayEvent>& events,
              uint64_t length);
  uint64_t start() const { return start_; }
  uint64_t end() const { return end_; }
  uint8_t last_pins() const { return changes_.empty() ? initial_ : changes_.back().pins; }
  // The pins at clock time t; `until` is lowered to the next change.
  uint8_t pins_at(uint64_t t, uint64_t& until) const;
  // A read at t that falls in a stall waits until this time; 0 otherwise.
  // The stall's first read passes: the recorded gap came after the read
  // at its start, which saw the lines as they were then; the stall lasts
  // its length from that read on, so that the sampler is away as long as
  // it was.
  uint64_t stalled_until(uint64_t t) const;
  // nAck edges (one per change of lines 0-5, and the merged ones) from the
  // start up to and including t; `next` is lowered to the next one's time.
  uint64_t edges_by(uint64_t t, uint64_t& next) const;

 private:
  struct Change {
    uint64_t at;
    uint8_t pins;
    uint64_t edges;  // up to and including this change
  };
  struct Stall {
    uint64_t from, length;
  };
  uint64_t start_, end_;
  uint8_t initial_;
  std::vector<Change> changes_;
  std::vector<Stall> stalls_;
  std::unique_ptr<std::atomic<uint64_t>[]> passed_;  // when each stall's first read came; 0 not yet
};

}  // namespace pc

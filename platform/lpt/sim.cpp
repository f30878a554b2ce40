// The simulated connector. Each encoder's trajectory is a queue of moves with
// absolute start and end times; a read of the data lines evaluates it at the
// clock's present time, so a sampler that reads too slowly misses steps.
//
// Readers never lock: the moves they need are published in a seqlock-guarded
// view, and once everything has come to rest a single atomic word holds the
// settled byte. Writers (encsim commands, tests, the interrupt thread's
// nAck service) serialise on a mutex and keep a private mirror from which
// they republish the view.
//
// nAck edges are counted by the interrupt thread, which asks this port for
// them (Source::service) while the port's interrupt can be delivered; the
// port itself runs no thread.
#include "platform/lpt/sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <iterator>
#include <strings.h>

#include "platform/lpt/sim_replay.h"
#include "platform/pc/board_internal.h"
#include "platform/pc/clock.h"
#include "platform/pc/irq_source.h"


namespace pc {
namespace {

constexpr int kAxes = 3;
// Moves per axis that readers can see; a caller queueing more waits until
// the oldest one has ended.
constexpr int kMaxSegments = 32;
constexpr uint64_t kGlitchNs = 1000;
// Forward cycle 0, 2, 3, 1: the phase at (steps mod 4), and its inverse.
constexpr uint8_t kPhaseAt[4] = {0, 2, 3, 1};
constexpr uint8_t kIndexOf[4] = {0, 3, 1, 2};
// Rounding in (elapsed ns x clock frequency) must not lose an edge that is
// due exactly at a tick.
constexpr double kStepSlack = 1e-7;
// Steps per ns are held as a 0.64 fixed-point fraction, rounded up so that a
// step due exactly at a tick has fallen by then. Rates stay below this.
constexpr double kMaxRatePerSecond = 5e8;
// A settled byte's time of validity is kept in 48 bits (78 hours) from the
// clock's origin; past that, reads compute every time.
constexpr uint64_t kUntilMask = (1ull << 48) - 1;
// Status pins with nothing connected float high; bit 7 (Busy) is inverted.
constexpr uint8_t kStatusIdle = 0x78;
// While lines move, the interrupt thread asks again at least this often.
constexpr uint64_t kRecheckNs = 5000000;
constexpr uint64_t kFastValid = 1ull << 63;
// A bus time beyond a millisecond is a mistake, not a port.
constexpr uint64_t kMaxBusNs = 1000000;
constexpr uint64_t kBackToBackNs = 200;

// One move as the writer keeps it.
struct Move {
  uint64_t t0;      // when its first step may fall
  uint64_t t_end;   // when its last step has fallen
  int64_t pos0;     // position before it
  int64_t steps;    // signed
  uint64_t mult;    // steps per ns x 2^64, rounded up
  double ns_per_step;  // rounded down: never later than a step's time
};

inline int64_t steps_done(uint64_t t, uint64_t t0, int64_t abs_steps, uint64_t mult) {
  if (t < t0) return 0;
  uint64_t d = uint64_t((static_cast<unsigned __int128>(t - t0) * mult) >> 64);
  return d >= uint64_t(abs_steps) ? abs_steps : int64_t(d);
}

// No later than the time (from the move's start) at which step k falls.
inline uint64_t step_time_early(int64_t k, double ns_per_step) {
  double at = double(k) * ns_per_step;
  return at >= 1.8e19 ? ~0ull >> 1 : uint64_t(at);
}

// Pulses on an axis's first line: `width` ns high every `period` ns from
// `from` until `to` (period 0: one pulse, from `from` to `to`).
struct Pulses {
  uint64_t from = 0, to = 0, width = 0, period = 0;

  bool high(uint64_t t) const {
    if (t < from || t >= to) return false;
    return period == 0 || (t - from) % period < width;
  }
  // The first flank after t, or 0 when none comes.
  uint64_t next_flank(uint64_t t) const {
    if (t < from) return from;
    if (t >= to) return 0;
    if (period == 0) return to;
    const uint64_t k = (t - from) / period, in = (t - from) % period;
    return std::min(to, from + k * period + (in < width ? width : period));
  }
  // Flanks (two a pulse) at or before t.
  uint64_t flanks_by(uint64_t t) const {
    if (to == 0 || t < from) return 0;
    if (period == 0) return t >= to ? 2 : 1;
    const uint64_t last = to - 1;  // within the last pulse
    const uint64_t u = std::min(t, last);
    const uint64_t k = (u - from) / period, in = (u - from) % period;
    return 2 * k + (in < width ? 1 : 2) + (t >= to ? 1 : 0);
  }
};

// The same move as readers see it: every field atomic so that the seqlock's
// torn reads are not data races.
struct SegmentView {
  std::atomic<uint64_t> t0{0};
  std::atomic<int64_t> pos0{0};
  std::atomic<int64_t> steps{0};
  std::atomic<uint64_t> mult{0};
  std::atomic<double> ns_per_step{0};
};

struct AxisView {
  std::atomic<int64_t> base_pos{0};  // position before the first segment
  std::atomic<uint32_t> count{0};
  std::atomic<uint32_t> offset{0};   // phase index at position 0
  std::atomic<uint64_t> glitch_from{0}, glitch_to{0}, glitch_width{0}, glitch_period{0};
  SegmentView seg[kMaxSegments];
};

struct AxisMirror {
  int64_t base_pos = 0;
  uint64_t base_travel = 0;  // steps walked by moves already folded away
  uint32_t offset = 0;
  Pulses glitch;
  std::deque<Move> moves;
};

}  // namespace

struct SimBackend::Impl {
  SimBackend* owner = nullptr;
  std::atomic<ClockFn> clock{nullptr};
  std::atomic<uint64_t> bus_ns{0};

  // Reader side.
  std::atomic<uint64_t> fast{kFastValid};  // valid | generation << 8 | byte
  // While moving: the byte and how long it stays, from the latest read that
  // had to compute it: byte | (generation & FF) << 8 | until << 16, with
  // until counted from `origin`.
  std::atomic<uint64_t> cache{0};
  std::atomic<uint64_t> origin{0};
  std::atomic<uint32_t> seq{0};
  std::atomic<uint32_t> high_bits{0};      // data lines 6-7 as set
  std::atomic<uint64_t> all_end{0};        // nothing changes after this
  AxisView view[kAxes];

  // The spare inputs as readers see them (written under mu, then published).
  std::atomic<int64_t> ref_every[kAxes] = {}, ref_at[kAxes] = {};
  std::atomic<int> ref_pin[kAxes] = {};
  std::atomic<int> probe_axis{0}, probe_pin{0};
  std::atomic<int64_t> probe_at{0};
  std::atomic<bool> status_pins{false};  // a status line is driven

  // nAck, read by read_status() without the lock.
  std::atomic<int> ack_mode{int(AckMode::lines)};
  std::atomic<double> ack_hz{0};
  std::atomic<uint64_t> clock_origin{0};
  std::atomic<uint64_t> edges{0};

  // A replay under way: while set, the data lines are its pins alone.
  // Tracks are kept to the end, since a reader may still hold one.
  std::atomic<const ReplayTrack*> replay{nullptr};
  std::vector<std::unique_ptr<ReplayTrack>> tracks;  // under mu
  uint64_t replay_acked = 0;                          // its edges counted (mu)

  // Writer side, under mu.
  mutable std::mutex mu;
  std::condition_variable wake;  // waiters in wait_idle() and queue_move()
  AxisMirror axis[kAxes];
  uint8_t high = 0;
  uint64_t generation = 0;
  uint64_t ack_t = 0;
  uint64_t ack_travel[kAxes] = {};
  uint64_t glitch_counted[kAxes] = {};  // flanks of the latest pulses raised
  std::atomic<uint64_t> stop_count[kAxes] = {};
  bool stopping = false;
  // The interrupt thread's view of this port: whether its interrupt was off
  // at the last look (edges since then are ignored, not raised), and when
  // the next edge was due then (the first edge of the next count fell then).
  bool irq_off = true;
  uint64_t next_due = 0;

  struct Source : IrqSource {
    Impl* impl;
    explicit Source(Impl* i) : impl(i) {}
    uint64_t service() override { return impl->service(); }
  } source{this};

  uint64_t now() const {
    ClockFn c = clock.load(std::memory_order_relaxed);
    return c ? c() : monotonic_ns();
  }

  // --- readers -----------------------------------------------------------

  // The axis's position at t; `until` is lowered to no later than its next
  // change.
  int64_t view_position(int a, uint64_t t, uint64_t& until) const {
    const AxisView& v = view[a];
    int64_t pos = v.base_pos.load(std::memory_order_acquire);
    uint32_t n = v.count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < n && i < kMaxSegments; ++i) {
      const SegmentView& s = v.seg[i];
      uint64_t t0 = s.t0.load(std::memory_order_acquire);
      if (t < t0) {
        until = std::min(until, t0);
        break;
      }
      int64_t steps = s.steps.load(std::memory_order_acquire);
      int64_t abs_steps = steps < 0 ? -steps : steps;
      int64_t done = steps_done(t, t0, abs_steps, s.mult.load(std::memory_order_acquire));
      pos = s.pos0.load(std::memory_order_acquire) + (steps < 0 ? -done : done);
      if (done < abs_steps) {
        until = std::min(until, t0 + step_time_early(done + 1, s.ns_per_step.load(std::memory_order_acquire)));
        break;
      }
    }
    return pos;
  }

  // The pins the spare inputs drive at these positions (phase indexes
  // `idx`): bit n of `driven` for SimLine n, its level in `level`.
  void spare_pins(const int64_t pos[kAxes], const uint32_t idx[kAxes], uint32_t& driven,
                  uint32_t& level) const {
    driven = level = 0;
    for (int a = 0; a < kAxes; ++a) {
      const int pin = ref_pin[a].load(std::memory_order_acquire);
      if (pin == int(SimLine::none)) continue;
      const int64_t every = ref_every[a].load(std::memory_order_acquire);
      int64_t k = (pos[a] - ref_at[a].load(std::memory_order_acquire)) % every;
      if (k < 0) k += every;
      driven |= 1u << pin;
      if (k < 4 && kPhaseAt[idx[a]] == 3) level |= 1u << pin;
    }
    const int pin = probe_pin.load(std::memory_order_acquire);
    if (pin != int(SimLine::none)) {
      const int a = probe_axis.load(std::memory_order_acquire);
      const int64_t at = probe_at.load(std::memory_order_acquire);
      const bool touching = at >= 0 ? pos[a] >= at : pos[a] <= at;
      driven |= 1u << pin;
      if (!touching) level |= 1u << pin;
    }
  }

  // Data lines 6 and 7 where a spare input drives them.
  uint32_t spare_data(uint32_t lines, const int64_t pos[kAxes], const uint32_t idx[kAxes]) const {
    uint32_t driven, level;
    spare_pins(pos, idx, driven, level);
    const SimLine data_pins[2] = {SimLine::d6, SimLine::d7};
    for (int b = 0; b < 2; ++b) {
      const uint32_t pin = 1u << int(data_pins[b]);
      if (driven & pin) lines = (lines & ~(0x40u << b)) | ((level & pin) ? 0x40u << b : 0);
    }
    return lines;
  }

  uint8_t view_lines(uint64_t t, uint64_t& until) const {
    if (const ReplayTrack* r = replay.load(std::memory_order_acquire)) return r->pins_at(t, until);
    uint32_t lines = high_bits.load(std::memory_order_acquire);
    int64_t positions[kAxes];
    uint32_t indexes[kAxes];
    for (int a = 0; a < kAxes; ++a) {
      const AxisView& v = view[a];
      int64_t pos = view_position(a, t, until);
      uint32_t idx = uint32_t(pos + int64_t(v.offset.load(std::memory_order_acquire))) & 3;
      positions[a] = pos, indexes[a] = idx;
      uint32_t bits = kPhaseAt[idx];
      Pulses g;
      g.from = v.glitch_from.load(std::memory_order_acquire);
      g.to = v.glitch_to.load(std::memory_order_acquire);
      g.width = v.glitch_width.load(std::memory_order_acquire);
      g.period = v.glitch_period.load(std::memory_order_acquire);
      if (g.to != 0) {
        if (g.high(t)) bits ^= 1;
        if (uint64_t flank = g.next_flank(t); flank != 0) until = std::min(until, flank);
      }
      lines |= bits << (2 * a);
    }
    return uint8_t(spare_data(lines, positions, indexes));
  }

  // Runs `f` on a consistent view.
  template <typename F>
  auto read_view(F f) const {
    for (;;) {
      uint32_t s1 = seq.load(std::memory_order_acquire);
      if (s1 & 1) {
        cpu_pause();
        continue;
      }
      auto r = f();
      if (seq.load(std::memory_order_acquire) == s1) return r;
    }
  }

  // The status pins the spare inputs drive, now (bit n: SimLine n).
  void status_pins_now(uint32_t& driven, uint32_t& level) const {
    const uint64_t t = now();
    read_view([&] {
      int64_t positions[kAxes];
      uint32_t indexes[kAxes];
      uint64_t until = ~0ull;
      for (int a = 0; a < kAxes; ++a) {
        positions[a] = view_position(a, t, until);
        indexes[a] = uint32_t(positions[a] + int64_t(view[a].offset.load(std::memory_order_acquire))) & 3;
      }
      spare_pins(positions, indexes, driven, level);
      return 0;
    });
  }

  uint8_t read_lines() {
    uint64_t f = fast.load(std::memory_order_acquire);
    if (f & kFastValid) return uint8_t(f);
    return read_moving(f);
  }

  // Kept out of line so that a read at rest is one load and a test.
  [[gnu::noinline]] uint8_t read_moving(uint64_t f) {
    uint64_t t = now();
    uint64_t from = origin.load(std::memory_order_relaxed);
    uint64_t c = cache.load(std::memory_order_acquire);
    uint64_t rel = t - from;
    if (((c ^ f) & 0xFF00) == 0 && t >= from && rel < (c >> 16)) return uint8_t(c);
    struct R { uint8_t lines; bool rest; uint64_t until; };
    R r = read_view([&] {
      R v{0, false, ~0ull};
      v.lines = view_lines(t, v.until);
      v.rest = t >= all_end.load(std::memory_order_acquire);
      return v;
    });
    // Everything has come to rest: later reads take the settled byte. A
    // writer that changed anything since `f` was read has moved the
    // generation on, and the exchange fails.
    if (r.rest) {
      fast.compare_exchange_strong(f, f | kFastValid | r.lines, std::memory_order_acq_rel);
    } else if (t >= from && r.until > t) {
      // The byte holds until the next change; an entry made under an older
      // generation is ignored by the generation check above.
      uint64_t until = std::min(r.until - from, kUntilMask);
      cache.store(uint64_t(r.lines) | (f & 0xFF00) | (until << 16), std::memory_order_release);
    }
    return r.lines;
  }

  // --- writers (mu held) -------------------------------------------------

  void status_pins_changed() {
    auto on_status = [](int pin) { return pin >= int(SimLine::busy); };
    bool any = on_status(probe_pin.load());
    for (const auto& pin : ref_pin) any = any || on_status(pin.load());
    status_pins.store(any, std::memory_order_release);
  }

  int64_t mirror_position(int a, uint64_t t) const {
    const AxisMirror& m = axis[a];
    int64_t pos = m.base_pos;
    for (const Move& mv : m.moves) {
      if (t < mv.t0) break;
      int64_t abs_steps = mv.steps < 0 ? -mv.steps : mv.steps;
      int64_t done = steps_done(t, mv.t0, abs_steps, mv.mult);
      pos = mv.pos0 + (mv.steps < 0 ? -done : done);
    }
    return pos;
  }

  uint64_t mirror_travel(int a, uint64_t t) const {
    const AxisMirror& m = axis[a];
    uint64_t travel = m.base_travel;
    for (const Move& mv : m.moves) {
      if (t < mv.t0) break;
      int64_t abs_steps = mv.steps < 0 ? -mv.steps : mv.steps;
      travel += uint64_t(steps_done(t, mv.t0, abs_steps, mv.mult));
    }
    return travel;
  }

  uint8_t mirror_lines(uint64_t t) const {
    if (const ReplayTrack* r = replay.load(std::memory_order_relaxed)) {
      uint64_t until = ~0ull;
      return r->pins_at(t, until);
    }
    uint32_t lines = high;
    int64_t positions[kAxes];
    uint32_t indexes[kAxes];
    for (int a = 0; a < kAxes; ++a) {
      const AxisMirror& m = axis[a];
      positions[a] = mirror_position(a, t);
      indexes[a] = uint32_t(positions[a] + int64_t(m.offset)) & 3;
      uint32_t bits = kPhaseAt[indexes[a]];
      if (m.glitch.high(t)) bits ^= 1;
      lines |= bits << (2 * a);
    }
    return uint8_t(spare_data(lines, positions, indexes));
  }

  uint64_t axis_end(int a) const {
    const AxisMirror& m = axis[a];
    uint64_t end = m.moves.empty() ? 0 : m.moves.back().t_end;
    return std::max(end, m.glitch.to);
  }

  uint64_t mirror_all_end() const {
    uint64_t end = 0;
    for (int a = 0; a < kAxes; ++a) end = std::max(end, axis_end(a));
    if (const ReplayTrack* r = replay.load(std::memory_order_relaxed)) end = std::max(end, r->end());
    return end;
  }

  // Each encoder goes on from the phase `pins` give it; bits 6-7 as given.
  void take_pins(uint8_t pins, uint64_t t) {
    for (int a = 0; a < kAxes; ++a) {
      uint32_t phase = (pins >> (2 * a)) & 3;
      axis[a].offset = uint32_t(int64_t(kIndexOf[phase]) - mirror_position(a, t)) & 3;
    }
    high = pins & 0xC0;
  }

  // A read that falls in a replay's stall waits for its end, as a sampler
  // that the machine stopped would. (A virtual clock moves only when its
  // owner moves it: there the stall is passed over.)
  [[gnu::noinline]] void stall(const ReplayTrack* r) {
    if (clock.load(std::memory_order_relaxed)) return;
    const uint64_t until = r->stalled_until(now());
    while (now() < until) cpu_pause();
  }

  // Moves that have ended no longer need to be seen by readers.
  bool fold(uint64_t t) {
    bool folded = false;
    for (AxisMirror& m : axis) {
      while (!m.moves.empty() && m.moves.front().t_end <= t) {
        const Move& mv = m.moves.front();
        m.base_pos = mv.pos0 + mv.steps;
        m.base_travel += uint64_t(mv.steps < 0 ? -mv.steps : mv.steps);
        m.moves.pop_front();
        folded = true;
      }
    }
    return folded;
  }

  void publish(uint64_t t) {
    uint32_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    high_bits.store(high, std::memory_order_release);
    for (int a = 0; a < kAxes; ++a) {
      const AxisMirror& m = axis[a];
      AxisView& v = view[a];
      v.base_pos.store(m.base_pos, std::memory_order_release);
      v.offset.store(m.offset, std::memory_order_release);
      v.glitch_from.store(m.glitch.from, std::memory_order_release);
      v.glitch_to.store(m.glitch.to, std::memory_order_release);
      v.glitch_width.store(m.glitch.width, std::memory_order_release);
      v.glitch_period.store(m.glitch.period, std::memory_order_release);
      uint32_t n = 0;
      for (const Move& mv : m.moves) {
        if (n == kMaxSegments) break;
        SegmentView& sv = v.seg[n++];
        sv.t0.store(mv.t0, std::memory_order_release);
        sv.pos0.store(mv.pos0, std::memory_order_release);
        sv.steps.store(mv.steps, std::memory_order_release);
        sv.mult.store(mv.mult, std::memory_order_release);
        sv.ns_per_step.store(mv.ns_per_step, std::memory_order_release);
      }
      v.count.store(n, std::memory_order_release);
    }
    uint64_t end = mirror_all_end();
    all_end.store(end, std::memory_order_release);
    seq.store(s + 2, std::memory_order_release);
    ++generation;
    uint64_t word = (generation << 8) & ~kFastValid;
    if (t >= end) word |= kFastValid | mirror_lines(t);
    fast.store(word, std::memory_order_release);
  }

  // --- nAck --------------------------------------------------------------

  void ack_baseline(uint64_t t) {
    ack_t = t;
    for (int a = 0; a < kAxes; ++a) {
      ack_travel[a] = mirror_travel(a, t);
      const AxisMirror& m = axis[a];
      glitch_counted[a] = m.glitch.flanks_by(t);
    }
    uint64_t ignored = 0;
    if (const ReplayTrack* r = replay.load(std::memory_order_relaxed)) replay_acked = r->edges_by(t, ignored);
  }

  static uint64_t clock_edges(uint64_t t, uint64_t origin, double hz) {
    if (t <= origin) return 0;
    return uint64_t(double(t - origin) * hz * 1e-9 + kStepSlack);
  }

  // Counts the nAck edges due since the last call into `out`; returns the
  // time of the next event, or 0 when nothing more will happen.
  uint64_t drive_locked(unsigned& out) {
    uint64_t t = now();
    uint64_t e = 0;
    uint64_t next = 0;
    auto sooner = [&](uint64_t at) {
      if (at > t && (next == 0 || at < next)) next = at;
    };
    AckMode mode = AckMode(ack_mode.load(std::memory_order_relaxed));
    if (mode == AckMode::lines) {
      for (int a = 0; a < kAxes; ++a) {
        uint64_t travel = mirror_travel(a, t);
        e += travel - ack_travel[a];
        ack_travel[a] = travel;
        const AxisMirror& m = axis[a];
        if (m.glitch.to != 0) {
          const uint64_t flanks = m.glitch.flanks_by(t);
          if (flanks > glitch_counted[a]) e += flanks - glitch_counted[a], glitch_counted[a] = flanks;
          sooner(m.glitch.next_flank(t));
        }
        for (const Move& mv : m.moves) {
          if (mv.t_end <= t) continue;
          int64_t abs_steps = mv.steps < 0 ? -mv.steps : mv.steps;
          int64_t done = steps_done(t, mv.t0, abs_steps, mv.mult);
          uint64_t at = mv.t0 + step_time_early(done + 1, mv.ns_per_step);
          sooner(std::max(at, t + 1));
          break;
        }
      }
      if (const ReplayTrack* r = replay.load(std::memory_order_relaxed)) {
        uint64_t at = 0;
        const uint64_t by = r->edges_by(t, at);
        if (by > replay_acked) e += by - replay_acked;
        replay_acked = by;
        sooner(at);
      }
    } else if (mode == AckMode::clock) {
      double hz = ack_hz.load(std::memory_order_relaxed);
      uint64_t clock0 = clock_origin.load(std::memory_order_relaxed);
      e += clock_edges(t, clock0, hz) - clock_edges(ack_t, clock0, hz);
      uint64_t k = clock_edges(t, clock0, hz) + 1;
      sooner(std::max(clock0 + uint64_t(std::ceil(double(k) * 1e9 / hz)), t + 1));
    }
    ack_t = t;
    if (mode == AckMode::lines) {
      if (t >= mirror_all_end()) next = 0;
      else if (next == 0) next = t + kRecheckNs;
    }
    if (mode == AckMode::off) next = 0;
    if (fold(t)) publish(t);
    edges.fetch_add(e, std::memory_order_relaxed);
    out = unsigned(std::min<uint64_t>(e, ~0u));
    return next;
  }

  void raise(unsigned count, uint64_t first_ns = 0) {
    if (count && owner->device_) owner->device_->ack_edge(count, first_ns);
  }

  // Whether the interrupt thread should count this port's edges: its
  // interrupt is enabled (control bit 4), nAck is driven, and the clock is
  // real (with a virtual clock drive_ack() does it).
  bool irq_on() const {
    const LptDevice* dev = owner->device_;
    return dev && (dev->control() & kControlIrqEnable) &&
           AckMode(ack_mode.load(std::memory_order_relaxed)) != AckMode::off &&
           !clock.load(std::memory_order_relaxed);
  }

  // The interrupt thread's look at the port: raises the edges due and says
  // when the next one is. While the IRQ line is masked the edges only merge
  // into the pending request, so the next look may wait for the unmask.
  uint64_t service() {
    unsigned count = 0;
    uint64_t first = 0, next = 0;
    {
      std::lock_guard<std::mutex> lk(mu);
      if (stopping) return IrqSource::kNever;
      if (!irq_on()) {
        irq_off = true;
        return IrqSource::kNever;
      }
      if (irq_off) {
        irq_off = false;
        unsigned lost = 0;
        next_due = drive_locked(lost);
        note_ignored_edges(lost);
      }
      first = next_due;
      next = next_due = drive_locked(count);
    }
    raise(count, first);
    if (next == 0 || pic_masked(owner->device_->irq())) return IrqSource::kNever;
    return next;
  }

  // Waits (mu held through `lk`) until `pred` holds, the clock has reached
  // `until`, or the backend stops.
  template <typename Pred>
  void wait_until(std::unique_lock<std::mutex>& lk, uint64_t until, Pred pred) {
    for (;;) {
      if (stopping || pred()) return;
      uint64_t t = now();
      if (t >= until) return;
      // A virtual clock moves only when its owner moves it: look again soon.
      uint64_t wait = clock.load(std::memory_order_relaxed) ? 100000 : std::min<uint64_t>(until - t, 20000000);
      wake.wait_for(lk, std::chrono::nanoseconds(wait));
    }
  }
};

SimBackend::SimBackend() : impl_(std::make_unique<Impl>()) {
  static_assert(kFastValid == kLinesAtRest, "the resting word is published as it is");
  resting_lines_ = &impl_->fast;
  impl_->owner = this;
  impl_->origin.store(impl_->now());
  set_bus_ns(default_bus_ns());
}

// From here on the interrupt thread asks the port for its edges. (Not under
// mu: the interrupt thread takes the list of sources first, then mu.)
void SimBackend::attached() { irq_source_add(&impl_->source); }

SimBackend::~SimBackend() { shutdown(); }

uint64_t SimBackend::default_bus_ns() {
  static const uint64_t ns = [] {
    const char* text = std::getenv("VANTOR_SIM_BUS_NS");
    if (text == nullptr || *text == 0) return kDefaultBusNs;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (*end != 0 || v > kMaxBusNs || *text == '-') {
      std::fprintf(stderr, "VANTOR_SIM_BUS_NS=%s is not a number of ns from 0 to %llu; using %llu\n",
                   text, (unsigned long long)kMaxBusNs, (unsigned long long)kDefaultBusNs);
      return kDefaultBusNs;
    }
    return uint64_t(v);
  }();
  return ns;
}

void SimBackend::set_bus_ns(uint64_t ns) {
  impl_->bus_ns.store(std::min(ns, kMaxBusNs), std::memory_order_relaxed);
  bus_timed_.store(ns != 0, std::memory_order_relaxed);
}

uint64_t SimBackend::bus_ns() const { return impl_->bus_ns.load(std::memory_order_relaxed); }

// The access ends bus_ns after it began, however the thread was held up
// meanwhile, as a PC's bus cycle does. An access that follows the previous
// one on this thread within kBackToBackNs (a string input, a tight loop)
// starts where that one was due to end: the few ns the spin overshoots and
// the calls between cost nothing on a PC, where the processor's next
// instructions overlap the slow bus cycle, and must not add up over a
// thousand accesses.
void SimBackend::bus_cycle() {
  thread_local uint64_t t_last_end = 0;
  uint64_t start = impl_->now();
  if (start >= t_last_end && start - t_last_end < kBackToBackNs) start = t_last_end;
  const uint64_t end = start + impl_->bus_ns.load(std::memory_order_relaxed);
  t_last_end = end;
  while (impl_->now() < end) cpu_pause();
}

void SimBackend::shutdown() {
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    if (impl_->stopping) return;
    impl_->stopping = true;
  }
  irq_source_remove(&impl_->source);
  impl_->wake.notify_all();
}

uint8_t SimBackend::read_data_lines() {
  if (const ReplayTrack* r = impl_->replay.load(std::memory_order_acquire)) [[unlikely]] impl_->stall(r);
  return impl_->read_lines();
}

void SimBackend::write_data(uint8_t) {}  // the lines are inputs: the latch reaches no pin

uint8_t SimBackend::read_status() {
  uint8_t status = kStatusIdle;
  if (AckMode(impl_->ack_mode.load(std::memory_order_relaxed)) == AckMode::clock) {
    // A square wave, high for the first half of each period; its rising
    // edges are the interrupts.
    double hz = impl_->ack_hz.load(std::memory_order_relaxed);
    uint64_t origin = impl_->clock_origin.load(std::memory_order_relaxed);
    uint64_t t = impl_->now();
    double periods = t > origin ? double(t - origin) * hz * 1e-9 + kStepSlack : 0;
    if (periods - std::floor(periods) >= 0.5) status &= uint8_t(~kStatusAck);
  }
  if (impl_->status_pins.load(std::memory_order_acquire)) {
    uint32_t driven, level;
    impl_->status_pins_now(driven, level);
    // Register bit of each status pin; Busy's reads the pin inverted.
    struct Pin { SimLine line; uint8_t bit; bool inverted; };
    static constexpr Pin kPins[] = {{SimLine::busy, 0x80, true}, {SimLine::paper_end, 0x20, false},
                                    {SimLine::select, 0x10, false}, {SimLine::n_error, 0x08, false}};
    for (const Pin& p : kPins) {
      if (!(driven & (1u << int(p.line)))) continue;
      const bool high = (level & (1u << int(p.line))) != 0;
      if (high != p.inverted) status |= p.bit;
      else status &= uint8_t(~p.bit);
    }
  }
  return status;
}

namespace {
constexpr const char* kSimLineNames[] = {"none", "D6", "D7", "Busy", "PaperEnd", "Select", "nError"};
}

bool sim_line_by_name(const std::string& name, SimLine& line) {
  for (int n = 0; n < int(std::size(kSimLineNames)); ++n) {
    if (strcasecmp(name.c_str(), kSimLineNames[n]) == 0) {
      line = SimLine(n);
      return true;
    }
  }
  return false;
}

const char* sim_line_name(SimLine line) { return kSimLineNames[int(line)]; }

SimLine SimBackend::default_reference_line(int axis) {
  static constexpr SimLine kLines[kAxes] = {SimLine::d6, SimLine::d7, SimLine::select};
  return axis >= 0 && axis < kAxes ? kLines[axis] : SimLine::none;
}

void SimBackend::set_reference(int axis, int64_t every, int64_t at, SimLine line) {
  if (axis < 0 || axis >= kAxes) return;
  if (every < 4) line = SimLine::none;
  Impl& s = *impl_;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.drive_locked(count);
    uint64_t t = s.now();
    s.ref_every[axis].store(line == SimLine::none ? 0 : every);
    s.ref_at[axis].store(at);
    s.ref_pin[axis].store(int(line));
    s.status_pins_changed();
    s.fold(t);
    s.publish(t);
  }
  s.raise(count);
  delivery_wake();
}

void SimBackend::set_probe(int axis, int64_t at, SimLine line) {
  if (axis < 0 || axis >= kAxes) return;
  Impl& s = *impl_;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.drive_locked(count);
    uint64_t t = s.now();
    s.probe_axis.store(axis);
    s.probe_at.store(at);
    s.probe_pin.store(int(line));
    s.status_pins_changed();
    s.fold(t);
    s.publish(t);
  }
  s.raise(count);
  delivery_wake();
}

// The device keeps the register; no pin is wired. Bit 4 may have turned the
// port's interrupt on: the interrupt thread looks again.
void SimBackend::write_control(uint8_t) { delivery_wake(); }

uint64_t SimBackend::queue_move(int axis, int64_t steps, double rate) {
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lk(s.mu);
  uint64_t t = s.now();
  if (axis < 0 || axis >= kAxes || steps == 0 || !(rate > 0)) return t;
  AxisMirror& m = s.axis[axis];
  s.fold(t);
  while (m.moves.size() >= size_t(kMaxSegments) && !s.stopping) {
    s.wait_until(lk, m.moves.front().t_end, [] { return false; });
    t = s.now();
    s.fold(t);
  }
  if (s.stopping) return t;
  Move mv;
  mv.t0 = m.moves.empty() ? t : std::max(t, m.moves.back().t_end);
  mv.pos0 = m.moves.empty() ? m.base_pos : m.moves.back().pos0 + m.moves.back().steps;
  mv.steps = steps;
  rate = std::min(rate, kMaxRatePerSecond);
  long double mult = std::ceil((long double)rate * 1e-9L * 18446744073709551616.0L);
  mv.mult = uint64_t(std::max(mult, 1.0L));
  mv.ns_per_step = double(18446744073709551616.0L / (long double)mv.mult) * (1 - 1e-12);
  // The first tick at which the last step has fallen.
  using u128 = unsigned __int128;
  u128 abs_steps = u128(steps < 0 ? -steps : steps);
  u128 duration = ((abs_steps << 64) + mv.mult - 1) / mv.mult;
  // Saturating: moves queued behind endless ones end at the clock's end.
  uint64_t span = uint64_t(std::min<u128>(duration, u128(1) << 62));
  mv.t_end = span > ~0ull - mv.t0 ? ~0ull : mv.t0 + span;
  m.moves.push_back(mv);
  s.publish(t);
  lk.unlock();
  s.wake.notify_all();
  delivery_wake();
  return mv.t_end;
}

void SimBackend::move(int axis, int64_t steps, double rate) { queue_move(axis, steps, rate); }

// The axis's travel so far is folded into its base, as a move that ended
// would be, so that position and the nAck count of its steps go on from
// there.
void SimBackend::stop(int axis) {
  if (axis < -1 || axis >= kAxes) return;
  Impl& s = *impl_;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.drive_locked(count);  // the edges of the steps made so far
    uint64_t t = s.now();
    for (int a = 0; a < kAxes; ++a) {
      if (axis != -1 && a != axis) continue;
      AxisMirror& m = s.axis[a];
      if (m.moves.empty()) continue;
      m.base_pos = s.mirror_position(a, t);
      m.base_travel = s.mirror_travel(a, t);
      m.moves.clear();
      s.stop_count[a].fetch_add(1, std::memory_order_relaxed);
    }
    s.publish(t);
  }
  s.raise(count);
  s.wake.notify_all();
  delivery_wake();
}

uint64_t SimBackend::stops(int axis) const {
  if (axis < 0 || axis >= kAxes) return 0;
  return impl_->stop_count[axis].load(std::memory_order_relaxed);
}

void SimBackend::wait_idle(int axis) {
  if (axis < 0 || axis >= kAxes) return;
  Impl& s = *impl_;
  std::unique_lock<std::mutex> lk(s.mu);
  for (;;) {
    uint64_t end = s.axis_end(axis);
    if (s.stopping || s.now() >= end) return;
    s.wait_until(lk, end, [] { return false; });
  }
}

void SimBackend::wait_all_idle() {
  for (int a = 0; a < kAxes; ++a) wait_idle(a);
}

int64_t SimBackend::position(int axis) const {
  if (axis < 0 || axis >= kAxes) return 0;
  const Impl& s = *impl_;
  uint64_t t = s.now();
  return s.read_view([&] {
    uint64_t until = ~0ull;
    return s.view_position(axis, t, until);
  });
}

void SimBackend::set_byte(uint8_t value) {
  Impl& s = *impl_;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    uint64_t t = s.now();
    uint8_t before = s.mirror_lines(t);
    // Each encoder continues from the phase the byte gives it.
    s.take_pins(value, t);
    s.fold(t);
    s.publish(t);
    uint8_t after = s.mirror_lines(t);
    if (AckMode(s.ack_mode.load()) == AckMode::lines && ((before ^ after) & 0x3F)) {
      count = 1;
      s.edges.fetch_add(1, std::memory_order_relaxed);
    }
  }
  s.raise(count);
}

void SimBackend::glitch(int axis) { glitch(axis, kGlitchNs, 1, 0); }

uint64_t SimBackend::glitch(int axis, uint64_t width_ns, uint64_t count, double rate) {
  Impl& s = *impl_;
  if (axis < 0 || axis >= kAxes || width_ns == 0 || count == 0) return s.now();
  const uint64_t period = count > 1 && rate > 0 ? uint64_t(1e9 / rate) : 0;
  if (count > 1 && period <= width_ns) return s.now();  // the pulses would run together
  unsigned edges = 0;
  uint64_t end;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.drive_locked(edges);  // earlier pulses' edges before they are replaced
    uint64_t t = s.now();
    Pulses& g = s.axis[axis].glitch;
    g.from = t;
    g.width = width_ns;
    g.period = count > 1 ? period : 0;
    g.to = t + (count - 1) * period + width_ns;
    s.glitch_counted[axis] = 0;
    end = g.to;
    s.publish(t);
  }
  s.raise(edges);
  delivery_wake();
  return end;
}

uint64_t SimBackend::replay(uint8_t initial, const std::vector<ReplayEvent>& events, uint64_t length,
                            double speed) {
  Impl& s = *impl_;
  unsigned count = 0;
  uint64_t end;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.drive_locked(count);  // what the lines did before
    const uint64_t t = s.now();
    const uint8_t before = s.mirror_lines(t);
    s.tracks.push_back(std::make_unique<ReplayTrack>(t, speed, initial, events, length));
    const ReplayTrack* r = s.tracks.back().get();
    s.replay.store(r, std::memory_order_release);
    uint64_t ignored = 0;
    s.replay_acked = r->edges_by(t, ignored);
    if (AckMode(s.ack_mode.load()) == AckMode::lines && ((before ^ s.mirror_lines(t)) & 0x3F)) {
      ++count;
      s.edges.fetch_add(1, std::memory_order_relaxed);
    }
    end = r->end();
    s.publish(t);
  }
  s.raise(count);
  s.wake.notify_all();
  delivery_wake();
  return end;
}

void SimBackend::replay_finish() {
  Impl& s = *impl_;
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    const ReplayTrack* r = s.replay.load(std::memory_order_relaxed);
    if (!r) return;
    s.drive_locked(count);  // the replay's last edges
    const uint64_t t = s.now();
    uint64_t until = ~0ull;
    s.take_pins(r->pins_at(t, until), t);
    s.replay.store(nullptr, std::memory_order_release);
    s.ack_baseline(t);
    s.fold(t);
    s.publish(t);
  }
  s.raise(count);
  delivery_wake();
}

bool SimBackend::replaying() const { return impl_->replay.load(std::memory_order_acquire) != nullptr; }

void SimBackend::set_ack(AckMode mode, double hz) {
  Impl& s = *impl_;
  if (mode == AckMode::clock && !(hz >= kMinAckHz && hz <= kMaxAckHz)) mode = AckMode::off;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    uint64_t t = s.now();
    s.ack_baseline(t);
    s.ack_hz.store(mode == AckMode::clock ? hz : 0);
    s.clock_origin.store(t);
    s.ack_mode.store(int(mode));
  }
  delivery_wake();
}

void SimBackend::set_clock(ClockFn clock) {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lk(s.mu);
    s.clock.store(clock);
    uint64_t t = s.now();
    s.origin.store(t);
    s.ack_baseline(t);
    s.clock_origin.store(t);
    s.irq_off = true;  // the interrupt thread starts afresh on the new clock
    s.publish(t);
  }
  s.wake.notify_all();
  delivery_wake();
}

uint64_t SimBackend::now_ns() const { return impl_->now(); }

void SimBackend::drive_ack() {
  unsigned count = 0;
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    impl_->drive_locked(count);
  }
  impl_->raise(count);
}

uint64_t SimBackend::ack_edges() const {
  // On the real clock the count is brought up to date first, as the
  // interrupt thread would (edges found here are raised, or ignored while
  // the port's interrupt is off).
  if (!impl_->clock.load(std::memory_order_relaxed)) const_cast<SimBackend*>(this)->drive_ack();
  return impl_->edges.load(std::memory_order_relaxed);
}

bool SimBackend::moving() const {
  const Impl& s = *impl_;
  uint64_t t = s.now();
  return s.read_view([&] { return t < s.all_end.load(std::memory_order_acquire); });
}

std::string SimBackend::status() const {
  const Impl& s = *impl_;
  std::string out;
  char line[96];
  // `fmt` is always one of the literals below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  auto add = [&](const char* fmt, auto... args) {
    std::snprintf(line, sizeof line, fmt, args...);
    out += line;
    out += '\n';
  };
#pragma GCC diagnostic pop
  std::lock_guard<std::mutex> lk(s.mu);
  uint64_t t = s.now();
  add("backend=sim");
  add("lines=0x%02X", unsigned(s.mirror_lines(t)));
  add("control=0x%02X", unsigned(device_ ? device_->control() : 0));
  static const char* const kNames[kAxes] = {"x", "y", "z"};
  std::string moving;
  for (int a = 0; a < kAxes; ++a) {
    add("%s=%lld", kNames[a], static_cast<long long>(s.mirror_position(a, t)));
    if (t < s.axis_end(a)) moving += moving.empty() ? kNames[a] : std::string(",") + kNames[a];
  }
  add("moving=%s", moving.empty() ? "none" : moving.c_str());
  AckMode mode = AckMode(s.ack_mode.load());
  add("ack=%s", mode == AckMode::off ? "off" : mode == AckMode::lines ? "lines" : "clock");
  if (mode == AckMode::clock) add("ack_hz=%g", s.ack_hz.load());
  add("bus_ns=%llu", static_cast<unsigned long long>(s.bus_ns.load()));
  if (device_) {
    add("irq=%d", device_->irq());
    add("interrupts=%llu", static_cast<unsigned long long>(device_->irqs_raised()));
  }
  return out;
}

}  // namespace pc

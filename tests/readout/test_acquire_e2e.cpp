// The samplers against simulated encoders moving in real time, with the
// main flow zeroing and reading positions meanwhile.
//
// A sampler that the machine keeps off the processor for longer than one
// phase misses steps, exactly as a real one would, and the program says so
// itself: the decoder rejects a jump over a phase, and the loss watch flags
// each gap that could have hidden steps the decoder cannot see; both raise
// E. Every run is judged against the bytes the sampler actually
// read (a probe on the data register decodes them too, by a model of its
// own): counts, errors and the zeroes' account must agree with them
// exactly, whatever the machine did. A run in which the program raised no
// E must also end exactly at the simulated positions; a flagged run proves
// only the first part and is repeated. The probe also notes whether
// any axis took two steps between two reads, which is printed for a
// flagged run.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/lpt/sim.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/health.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2E8;  // a port of the test's own
constexpr int kIrq = 7;
constexpr uint16_t kPicMask = 0x21;
constexpr int kAttempts = 5;
// A stall the health figures report that excuses a run's silent loss: many
// step periods at every rate these runs move at.
constexpr uint64_t kStallExcuseNs = 5'000'000;

// One queued move as the probe sees it.
struct Segment {
  uint64_t t0 = 0;
  int64_t steps = 0;  // absolute
  double per_ns = 0;
};

// Phase changes of an axis by time t (the simulation's own rounding).
int64_t changes_by(const std::vector<Segment>& segments, uint64_t t) {
  int64_t n = 0;
  for (const Segment& s : segments) {
    if (t < s.t0) continue;
    const double d = double(t - s.t0) * s.per_ns + 1e-7;
    n += d >= double(s.steps) ? s.steps : int64_t(d);
  }
  return n;
}

// What the samplers should make of the bytes they read, modelled apart from
// the decoder: a step is one place along the cycle 0, 2, 3, 1, accepted
// when the last four phases differ in one bit each.
struct Reference {
  uint8_t last_byte = 0;
  std::array<std::array<int, 3>, 3> history{};  // per axis: newest first
  std::array<int64_t, 3> steps{};
  std::array<int32_t, 3> errors{};

  static int one_bit(int a, int b) { return (a ^ b) == 1 || (a ^ b) == 2; }
  void sample(uint8_t byte) {
    if (byte == last_byte) return;
    static constexpr int kPlace[4] = {0, 3, 1, 2};  // along 0, 2, 3, 1
    for (int a = 0; a < 3; ++a) {
      std::array<int, 3>& h = history[a];
      const int phase = byte >> (2 * a) & 3;
      if (phase == (last_byte >> (2 * a) & 3)) continue;
      const int along = (kPlace[phase] - kPlace[h[0]] + 4) % 4;
      const bool chain = one_bit(h[0], h[1]) && one_bit(h[1], h[2]);
      if (chain && along == 1) ++steps[a];
      else if (chain && along == 3) --steps[a];
      else ++errors[a];
      h = {phase, h[0], h[1]};
    }
    last_byte = byte;
  }
};

// Sits between the bus and the port: forwards every access, and on each
// data read checks that no axis moved two phases since the read before and
// hands the byte to the reference. Runs on whichever thread samples; the
// main flow touches its fields only with the handler held off.
struct Probe {
  pc::LptDevice* device = nullptr;
  pc::SimBackend* sim = nullptr;
  std::array<std::vector<Segment>, 3> segments;
  std::array<int64_t, 3> seen{};
  bool starved = false;
  Reference reference;

  static uint8_t read(void* ctx, uint16_t port) {
    auto* p = static_cast<Probe*>(ctx);
    if (port != kBase) return p->device->read(port);
    const uint64_t t = p->sim->now_ns();
    const uint8_t byte = p->device->read(port);
    const uint64_t after = p->sim->now_ns();
    for (int a = 0; a < 3; ++a) {
      // The byte was sampled somewhere in [t, after].
      if (changes_by(p->segments[a], after) - p->seen[a] > 1) p->starved = true;
      p->seen[a] = changes_by(p->segments[a], t);
    }
    p->reference.sample(byte);
    return byte;
  }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    static_cast<Probe*>(ctx)->device->write(port, value);
  }
};

enum class Sampling { polling, irq_lines, irq_clock };

struct Case {
  const char* name;
  Sampling sampling;
  double rate_scale;    // times the base rates of 2000-3000 steps/s
  double length_scale;  // times the base moves of 240-400 steps
};

using Clock = std::chrono::steady_clock;

class LiveRun {
 public:
  LiveRun(Sampling sampling, double rate_scale, double length_scale)
      : sampling_(sampling), rate_scale_(rate_scale), length_scale_(length_scale) {
    set_defaults();
    lpt_base = kBase;
    unit_X = unit_Y = unit_Z = 1;  // exact sums
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    // The run's own health figures, from its start.
    pc::health_reset();
    for (int a = 0; a < 3; ++a) flagged_at_start_[a] = flagged(a);
    pc::keyboard_clear();
    auto backend = std::make_unique<pc::SimBackend>();
    sim_ = backend.get();
    // Memory speed: the main flow's passes and their zeroes are paced for
    // reads of a few ns, not a PC port's microsecond.
    sim_->set_bus_ns(0);
    device_ = std::make_unique<pc::LptDevice>(kBase, kIrq, std::move(backend));
    probe_.device = device_.get();
    probe_.sim = sim_;
    pc::bus_map(kBase, 3, {Probe::read, Probe::write, nullptr, &probe_});
    // As at start: the lines (all at phase 0) are every axis's rest, with a
    // history that arrives there forward, in the model too.
    seat_samplers();
    for (auto& h : probe_.reference.history) h = {0, 1, 3};
    if (sampling_ == Sampling::polling) sim_->set_ack(pc::AckMode::off);
    else irq_start();
  }
  ~LiveRun() {
    if (sampling_ != Sampling::polling) irq_stop();
    sim_->shutdown();
    pc::bus_unmap(kBase, 3);
    device_.reset();
  }

  bool starved() const {
    HandlerHeldOff off;
    return probe_.starved;
  }

  // Faults of a run, each empty when there is none: `counting` judges what
  // was counted against the bytes the sampler read, whatever the machine
  // did, and asks that a count that missed the simulated move shows more
  // in E than leaving rest put there; `in_time` against the simulated
  // positions, which a run the program did not flag must meet with no
  // error at all. `unexercised` says the main flow got too few turns while
  // the encoders moved to zero anything (a polling sampler returns only
  // when the port is quiet): such a run proves too little. `flagged`: the
  // possible errors the program raised in the run (E, all axes), and
  // `gaps` those of them the loss watch raised.
  struct Faults {
    std::string counting, in_time, unexercised;
    // A count that missed the move with E where leaving rest left it, and
    // the longest stall the program's health figures saw in the run (the
    // interrupt's latency or a gap between reads while an axis moved).
    std::string silent;
    uint64_t stall_ns = 0;
    int64_t flagged = 0, gaps = 0;
  };

  Faults moves_of_known_length() {
    // Leave rest: seated on the resting lines, the first steps count.
    for (int axis = 0; axis < 3; ++axis) queue(axis, 4, 2000);
    main_flow(false);
    std::ostringstream counting, in_time, silent;
    std::array<int64_t, 3> start{};
    std::array<long double, 3> at_rest{};
    std::array<int32_t, 3> errors_at_rest{};
    for (int axis = 1; axis <= 3; ++axis) {
      if (read_errors(axis) != 0 || read_position(axis) != 4)
        in_time << "axis " << axis << " leaving rest: " << double(read_position(axis))
                << " errors " << read_errors(axis) << "\n";
      start[axis - 1] = sim_->position(axis - 1);
      at_rest[axis - 1] = set_position(axis, 0);
      errors_at_rest[axis - 1] = read_errors(axis);
    }
    // All three axes at once, one of them reversing.
    const std::array<int64_t, 3> moved = {length(400), length(-300), length(240) - length(120)};
    queue(0, length(400), 2500);
    queue(1, length(-300), 2000);
    queue(2, length(240), 3000);
    queue(2, length(-120), 3000);
    main_flow(true);
    Reference reference;
    {
      HandlerHeldOff off;
      reference = probe_.reference;
    }
    for (int axis = 1; axis <= 3; ++axis) {
      const int i = axis - 1;
      const int64_t simulated = sim_->position(i) - start[i];
      const long double counted = read_position(axis) + zeroed_[i];
      const int32_t errors = read_errors(axis);
      const int64_t gaps = int64_t(flagged(i) - flagged_at_start_[i]);
      if (simulated != moved[i])
        counting << "axis " << axis << ": simulated " << simulated << " of " << moved[i] << "\n";
      if (at_rest[i] + counted != reference.steps[i] || errors - gaps != reference.errors[i])
        counting << "axis " << axis << ": counted " << double(at_rest[i] + counted)
                 << " errors " << errors << " (" << gaps << " gaps flagged), the bytes read give "
                 << reference.steps[i] << " errors " << reference.errors[i] << "\n";
      if (counted != moved[i] && errors == errors_at_rest[i])
        silent << "axis " << axis << ": counted " << double(counted) << " of " << moved[i]
               << " with E unchanged\n";
      if (counted != moved[i] || errors != 0)
        in_time << "axis " << axis << ": simulated " << simulated << " counted "
                << double(counted) << " errors " << errors << "\n";
    }
    std::string unexercised;
    if (zeroes_ < 3) unexercised = "only " + std::to_string(zeroes_) + " zeroes\n";
    if (reads_ == 0) counting << "no changed position read\n";
    int64_t raised = 0, gaps = 0;
    for (int axis = 1; axis <= 3; ++axis) {
      raised += read_errors(axis);
      gaps += int64_t(flagged(axis - 1) - flagged_at_start_[axis - 1]);
    }
    uint64_t stall = pc::health_latency_max_ns(kIrq);
    for (const pc::AxisHealth& h : pc::sampling_health.axis) stall = std::max(stall, h.longest_gap_ns.load());
    Faults faults{counting.str(), in_time.str(), unexercised, silent.str(), stall, raised, gaps};
    return faults;
  }

 private:
  // The move is queued with the handler running (queueing may start the
  // simulation's nAck driver) and handed to the probe before its second
  // step is due.
  int64_t length(int64_t steps) const { return int64_t(std::llround(double(steps) * length_scale_)); }

  void queue(int axis, int64_t steps, double rate) {
    rate *= rate_scale_;
    const uint64_t end = sim_->queue_move(axis, steps, rate);
    Segment s;
    s.steps = steps < 0 ? -steps : steps;
    s.per_ns = rate * 1e-9;
    s.t0 = end - uint64_t(std::ceil(double(s.steps) / s.per_ns));
    HandlerHeldOff off;
    probe_.segments[axis].push_back(s);
  }

  void irq_start() {
    sim_->set_ack(sampling_ == Sampling::irq_clock ? pc::AckMode::clock : pc::AckMode::lines,
                  20000);
    saved_vector_ = pc::get_vector(pc::kIrqVectorBase + kIrq);
    pc::disable();
    pc::set_vector(pc::kIrqVectorBase + kIrq, &port_interrupt);
    pc::out_byte(kBase + 2, 0x10);
    saved_mask_ = pc::in_byte(kPicMask);
    pc::out_byte(kPicMask, uint8_t(saved_mask_ & ~(1 << kIrq)));
    pc::set_delivery(pc::Delivery::thread);
    pc::enable();
  }
  void irq_stop() {
    pc::disable();
    pc::out_byte(kBase + 2, 0);
    pc::out_byte(kPicMask, saved_mask_);
    pc::set_vector(pc::kIrqVectorBase + kIrq, saved_vector_);
    pc::enable();
    pc::set_delivery(pc::Delivery::step);
  }

  // The main flow while the encoders move, and a little after: samples
  // (polling) or waits (interrupts), reads every changed position, and
  // now and then zeroes an axis, adding what it replaced to that axis's
  // account. Zeroes are paced by the clock, not by passes: a slow sampler
  // (a sanitizer's, a loaded machine's) returns from polling only now and
  // then while the inputs keep changing, and a pass count would then zero
  // little or nothing.
  void main_flow(bool zero) {
    const auto zero_every = sampling_ == Sampling::polling ? std::chrono::microseconds(500)
                                                           : std::chrono::microseconds(7000);
    Clock::time_point next_zero = Clock::now() + zero_every;
    Clock::time_point settled{};
    for (;;) {
      if (sim_->moving()) settled = {};
      else if (settled == Clock::time_point{}) settled = Clock::now() + std::chrono::milliseconds(20);
      else if (Clock::now() > settled) break;
      if (sampling_ == Sampling::polling) poll_port(10);
      else pc::idle_wait(1);
      for (int axis = 1; axis <= 3; ++axis) {
        long double position;
        if (take_changed(axis, position)) ++reads_;
      }
      if (zero && Clock::now() >= next_zero) {
        next_zero = Clock::now() + zero_every;
        const int axis = 1 + zeroes_ % 3;
        zeroed_[axis - 1] += set_position(axis, 0);
        ++zeroes_;
      }
    }
  }

  static uint64_t flagged(int axis) { return pc::sampling_health.axis[axis].gaps_flagged.load(); }

  Sampling sampling_;
  double rate_scale_, length_scale_;
  std::array<uint64_t, 3> flagged_at_start_{};
  pc::SimBackend* sim_ = nullptr;
  std::unique_ptr<pc::LptDevice> device_;
  Probe probe_;
  pc::InterruptHandler saved_vector_ = nullptr;
  uint8_t saved_mask_ = 0;
  std::array<long double, 3> zeroed_{};
  int zeroes_ = 0, reads_ = 0;
};

class AcquireEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(AcquireEndToEnd, MovesEndAtTheSimulatedPosition) {
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    LiveRun run(GetParam().sampling, GetParam().rate_scale, GetParam().length_scale);
    const LiveRun::Faults faults = run.moves_of_known_length();
    // No pause of the machine excuses these: judged in every run.
    ASSERT_EQ(faults.counting, "") << "run " << attempt;
    // A loss E did not show is a fault unless the program's own health
    // figures saw the machine stop it for milliseconds in this run (a
    // sanitizer build on a busy machine): then the run proves nothing and
    // is made again, saying so.
    if (!faults.silent.empty()) {
      ASSERT_GE(faults.stall_ns, kStallExcuseNs) << "run " << attempt << ", with no stall seen:\n"
                                                 << faults.silent;
      std::printf("run %d: the machine stopped the sampler for %.1f ms, and a loss did not show "
                  "in E:\n%s", attempt, double(faults.stall_ns) / 1e6, faults.silent.c_str());
      continue;
    }
    if (!faults.unexercised.empty()) {
      std::printf("run %d: the main flow was given too few turns: %s", attempt,
                  faults.unexercised.c_str());
      continue;
    }
    if (faults.flagged == 0) {
      EXPECT_EQ(faults.in_time, "") << "run " << attempt;
      return;
    }
    std::printf("run %d: the program raised E by %lld, %lld of it for gaps (the probe %s "
                "two steps between two reads)\n%s",
                attempt, static_cast<long long>(faults.flagged), static_cast<long long>(faults.gaps),
                run.starved() ? "saw" : "did not see", faults.in_time.c_str());
  }
  GTEST_SKIP() << "the program raised E in every run (the machine held the sampler up), or "
                  "the main flow never got turns to zero while the encoders moved; the counts "
                  "agreed with the bytes read in every run";
}

INSTANTIATE_TEST_SUITE_P(Acquire, AcquireEndToEnd,
                         // An interrupt goes through one or two wake-ups of
                         // other threads (the simulation's nAck driver, the
                         // dispatcher) before the handler reads; on a busy
                         // machine those take milliseconds now and then, so
                         // the interrupt runs step more slowly.
                         ::testing::Values(Case{"Polling", Sampling::polling, 1, 1},
                                           Case{"InterruptFromLines", Sampling::irq_lines, 0.1, 0.25},
                                           Case{"InterruptFromClock", Sampling::irq_clock, 0.1, 0.25}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

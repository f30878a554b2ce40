// The possible-loss rules against an encoder that moves on a virtual clock:
// every read takes a microsecond of it, and a pause of the sampler is the
// clock jumping on between two reads while the encoder keeps moving.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/health.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2D8;  // a port of the test's own
constexpr uint64_t kReadNs = 1000;
constexpr uint64_t kStart = 10000;  // the first move's first phase period begins
constexpr uint8_t kCycle[4] = {0, 2, 3, 1};

uint64_t g_now = 1;
uint64_t virtual_now() { return g_now; }

// X moves `forward` steps and then `back` steps, one phase each `period`.
// The sampler pauses for `pause` ns at the first read due at or after
// `pause_at`.
struct Timeline {
  uint64_t period = 4000;
  int64_t forward = 0, back = 0;
  uint64_t pause_at = 0, pause = 0;
  bool paused = false;
  std::vector<uint8_t> bytes;  // every byte read, in order

  int64_t steps_by(uint64_t t) const {
    if (t < kStart) return 0;
    const int64_t done = int64_t((t - kStart) / period);
    if (done <= forward) return done;
    return forward - std::min(done - forward, back);
  }
  uint64_t end() const { return kStart + uint64_t(forward + back) * period; }
  int64_t truth() const { return forward - back; }

  static uint8_t read(void* ctx, uint16_t port) {
    auto* t = static_cast<Timeline*>(ctx);
    if (port != kBase) return 0xFF;
    if (t->pause != 0 && !t->paused && g_now >= t->pause_at) {
      g_now += t->pause;
      t->paused = true;
    }
    g_now += kReadNs;
    const uint8_t byte = kCycle[((t->steps_by(g_now) % 4) + 4) % 4];
    t->bytes.push_back(byte);
    return byte;
  }
  static void write(void*, uint16_t, uint8_t) {}
};

// A port that plays back bytes, on a clock that stands still: the decoder
// alone judges them.
struct Playback {
  const std::vector<uint8_t>* bytes = nullptr;
  size_t next = 0;
  static uint8_t read(void* ctx, uint16_t port) {
    auto* p = static_cast<Playback*>(ctx);
    if (port != kBase) return 0xFF;
    const std::vector<uint8_t>& b = *p->bytes;
    return b[std::min(p->next++, b.size() - 1)];
  }
  static void write(void*, uint16_t, uint8_t) {}
};

uint64_t flagged_x() { return pc::sampling_health.axis[0].gaps_flagged.load(); }

void fresh_samplers() {
  set_defaults();
  lpt_base = kBase;
  unit_X = 1;
  poll_state = irq_state = SamplerState{};
  poll_watch = irq_watch = LossWatch{};
}

struct Outcome {
  long double counted;
  int32_t errors;
  uint64_t flagged;
};

// Polls through the whole timeline, then plays the same bytes to the
// decoder alone.
Outcome poll_through(Timeline& timeline, Outcome& decoder_alone) {
  fresh_samplers();
  g_now = 1;
  pc::set_clock_source(virtual_now);
  pc::bus_map(kBase, 3, {Timeline::read, Timeline::write, nullptr, &timeline});
  const uint64_t flagged_before = flagged_x();
  while (g_now < timeline.end() + 20 * timeline.period) poll_port(10);
  Outcome timed{encoder_X, counter_X.errors, flagged_x() - flagged_before};
  pc::bus_unmap(kBase, 3);

  fresh_samplers();
  Playback playback{&timeline.bytes};
  pc::bus_map(kBase, 3, {Playback::read, Playback::write, nullptr, &playback});
  const uint64_t frozen = g_now;
  while (playback.next < timeline.bytes.size()) poll_port(10);
  decoder_alone = {encoder_X, counter_X.errors, 0};
  EXPECT_EQ(g_now, frozen);
  pc::bus_unmap(kBase, 3);
  pc::set_clock_source(nullptr);
  return timed;
}

struct PollCase {
  const char* name;
  uint64_t period;
  int64_t forward, back;
  int64_t pause_after_steps;  // the pause begins half a period after this step
  uint64_t pause;
  bool flagged;
};

class PollingLoss : public ::testing::TestWithParam<PollCase> {
 protected:
  void SetUp() override { pc::keyboard_clear(); }
};

TEST_P(PollingLoss, RaisesEveryPossibleLossAndNothingElse) {
  const PollCase& c = GetParam();
  Timeline timeline;
  timeline.period = c.period;
  timeline.forward = c.forward;
  timeline.back = c.back;
  timeline.pause = c.pause;
  timeline.pause_at = kStart + uint64_t(c.pause_after_steps) * c.period + c.period / 2;
  Outcome alone{};
  const Outcome timed = poll_through(timeline, alone);
  // The decoder's own results stay exactly as they were.
  EXPECT_EQ(timed.counted, alone.counted);
  EXPECT_EQ(timed.errors - int32_t(timed.flagged), alone.errors);
  EXPECT_EQ(timed.flagged > 0, c.flagged) << timed.flagged << " flagged";
  // Never a wrong count with nothing but leaving rest in E (where the
  // first two steps are rejected).
  const int64_t expected = c.forward == 0 ? 0 : timeline.truth() - 2;
  if (timed.counted != expected) {
    EXPECT_GT(timed.errors, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PollingLoss,
    ::testing::Values(
        // Ordinary moves: E holds only the two samples from rest.
        PollCase{"Steady", 4000, 200, 0, -1, 0, false},
        PollCase{"Reversal", 4000, 100, 100, -1, 0, false},
        PollCase{"FastestFollowed", 2500, 300, 100, -1, 0, false},
        PollCase{"SlowWithPause", 200000, 20, 0, 10, 150000, false},
        // A pause of under two periods holds at most two phases, which the
        // decoder sees as a jump.
        PollCase{"PauseUnderTwoPeriods", 4000, 200, 0, 100, 6000, false},
        PollCase{"PauseOfThreePhases", 4000, 200, 0, 100, 12000, true},
        PollCase{"PauseOfFourPhases", 4000, 200, 0, 100, 16000, true},
        PollCase{"LongPause", 4000, 200, 0, 100, 5000000, true},
        PollCase{"PauseAtReversal", 4000, 100, 100, 100, 13000, true},
        // The axis starts during the pause: its speed shows only afterwards.
        PollCase{"PauseHidingTheStart", 4000, 200, 0, 0, 14000, true},
        PollCase{"LongPauseHidingTheStart", 4000, 200, 0, 0, 29000, true},
        // Once the axis has stood for two periods a pause hides nothing.
        PollCase{"PauseAfterTheMoveEnded", 4000, 200, 0, 203, 5000000, false},
        PollCase{"StandingAxisPause", 4000, 0, 0, 0, 5000000, false},
        // Phases shorter than a read: two changes at two reads in a row.
        PollCase{"RateBeyondTheSampler", 700, 400, 0, -1, 0, true},
        PollCase{"RateOfOneRead", 1000, 400, 0, -1, 0, true}),
    [](const auto& p) { return std::string(p.param.name); });

// A glitch (a pulse on one line that comes back at the next read) is the
// decoder's to judge, not a rate beyond the sampler.
TEST(PollingLossGlitch, AGlitchRaisesNoRateAlarm) {
  fresh_samplers();
  g_now = 1;
  pc::set_clock_source(virtual_now);
  std::vector<uint8_t> bytes(50, 0);
  bytes[20] = 1;  // X's first line for one read
  struct Clocked : Playback {
    static uint8_t read(void* ctx, uint16_t port) {
      g_now += kReadNs;
      return Playback::read(ctx, port);
    }
  } port;
  port.bytes = &bytes;
  pc::bus_map(kBase, 3, {Clocked::read, Playback::write, nullptr, &port});
  const uint64_t before = flagged_x();
  while (port.next < bytes.size()) poll_port(10);
  EXPECT_EQ(flagged_x(), before);
  pc::bus_unmap(kBase, 3);
  pc::set_clock_source(nullptr);
}

// The handler reads only when nAck comes; merged edges are samples that
// never happened, and count when a moving axis could have moved two phases
// in the time they span.
class InterruptLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_samplers();
    pc::set_clock_source(virtual_now);
    g_now = 1;
    pc::pic_reset();
    pc::pic_raise(kIrq);  // stays pending: every further edge is merged
    pc::bus_map(kBase, 3, {read, write, nullptr, this});
  }
  void TearDown() override {
    pc::bus_unmap(kBase, 3);
    pc::pic_reset();
    pc::set_clock_source(nullptr);
  }
  static uint8_t read(void* ctx, uint16_t port) {
    auto* t = static_cast<InterruptLoss*>(ctx);
    if (port == kBase) return t->lines;
    return port == kBase + 2 ? 0x10 : 0xFF;
  }
  static void write(void*, uint16_t, uint8_t) {}

  // `steps` one-phase steps of X (and Y with `with_y`), one interrupt each,
  // `period` apart.
  void step(int steps, uint64_t period, bool with_y = false) {
    for (int i = 0; i < steps; ++i) {
      ++x;
      if (with_y) ++y;
      g_now += period;
      set_lines();
      port_interrupt();
    }
  }
  void set_lines() { lines = uint8_t(kCycle[x % 4] | kCycle[y % 4] << 2); }
  void merged_edges(int n) {
    for (int i = 0; i < n; ++i) pc::pic_raise(kIrq);
  }

  static constexpr int kIrq = 7;  // the default vector 15
  int x = 0, y = 0;
  uint8_t lines = 0;
};

TEST_F(InterruptLoss, MergedEdgesOverAPauseAreCounted) {
  step(20, 10000);
  const int32_t before = counter_X.errors;
  // The handler is held off for five phases; four edges merge.
  x += 5;
  g_now += 50000;
  set_lines();
  merged_edges(4);
  port_interrupt();
  EXPECT_EQ(counter_X.errors - before, 1);  // one gap that could hide steps
  EXPECT_EQ(counter_Y.errors, 0);  // Y stands: nothing to lose there
}

// nAck from a 1 MHz clock, X one phase every 10 us. One run comes 6 us
// late and sees a change late, so the next change follows only 4 us after
// it was seen; a later gap of 12 us cannot hold two phases at 10 us each.
TEST_F(InterruptLoss, ALateRunDoesNotShortenThePeriod) {
  auto run_to = [&](uint64_t until, uint64_t every) {
    while (g_now + every <= until) {
      g_now += every;
      x = int(g_now / 10000);
      set_lines();
      port_interrupt();
    }
  };
  run_to(209000, 1000);
  merged_edges(6);
  run_to(216000, 7000);  // the step at 210 us, seen at 216 us
  run_to(231000, 1000);
  const int32_t before = counter_X.errors;
  merged_edges(11);
  run_to(243000, 12000);
  run_to(300000, 1000);
  EXPECT_EQ(counter_X.errors, before);
}

TEST_F(InterruptLoss, AStartHiddenByMergedEdgesIsCounted) {
  step(20, 10000);
  g_now += 10000000;  // X stands a while
  port_interrupt();
  const int32_t before = counter_X.errors;
  // X starts while the handler is held off: three phases, one read as a
  // step back, two edges merged.
  x += 3;
  g_now += 30000;
  set_lines();
  merged_edges(2);
  port_interrupt();
  step(2, 10000);  // its speed shows
  EXPECT_EQ(counter_X.errors - before, 1);
}

TEST_F(InterruptLoss, MergedEdgesThatLostNothingAreNotCounted) {
  step(20, 10000, true);
  const int32_t x_before = counter_X.errors, y_before = counter_Y.errors;
  // Both axes step at once: one interrupt serves two edges.
  x += 1, y += 1;
  g_now += 10000;
  set_lines();
  merged_edges(1);
  port_interrupt();
  // The machine stands and nAck comes from a clock: merged edges hide no step.
  for (int i = 0; i < 10; ++i) {
    g_now += 5000;
    port_interrupt();
  }
  g_now += 10000000;
  merged_edges(30);
  port_interrupt();
  // A move after a long rest, nothing merged; then both axes start at once.
  g_now += 10000000;
  step(10, 10000);
  g_now += 10000000;
  x += 1, y += 1;
  set_lines();
  merged_edges(1);
  port_interrupt();
  step(5, 10000, true);
  EXPECT_EQ(counter_X.errors, x_before);
  EXPECT_EQ(counter_Y.errors, y_before);
}

}  // namespace

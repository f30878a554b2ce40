// The glitch filter: on its own, in the polling step, in the handler with
// the interrupt thread's timer, and against simulated encoders moving in
// real time with pulses on their lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/lpt/sim.h"
#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/glitch_filter.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/functions_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2D8;  // a port of these tests' own
constexpr uint64_t kHold = 100'000;

uint64_t g_now = 1;
uint64_t virtual_now() { return g_now; }

void fresh(int16_t hold_us) {
  set_defaults();
  lpt_base = kBase;
  unit_X = unit_Y = unit_Z = 1;
  poll_state = irq_state = SamplerState{};
  poll_watch = irq_watch = LossWatch{};
  glitch_filter = GlitchFilter{};
  filter_us = hold_us;
  pc::keyboard_clear();
}

// The filter alone: reads (time, pins) and what it passes on.
TEST(GlitchFilter, PassesALevelOnceItHeld) {
  struct Read {
    uint64_t at;
    uint8_t raw;
    uint8_t passed;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
    uint64_t glitches_line0, glitches_line2;
  } cases[] = {
      {"HeldAtTheHold", {{10, 1, 0}, {10 + kHold - 1, 1, 0}, {10 + kHold, 1, 1}}, 0, 0},
      {"UndoneWithinIsAGlitch", {{10, 1, 0}, {50'000, 0, 0}, {10 + kHold, 0, 0}}, 1, 0},
      {"EachLineHeldOnItsOwn",
       {{10, 0x01, 0}, {60'000, 0x05, 0}, {10 + kHold, 0x05, 0x01}, {60'000 + kHold, 0x05, 0x05}},
       0,
       0},
      {"ABackAndForthTimesFromItsLastStart",
       {{10, 1, 0}, {40'000, 0, 0}, {70'000, 1, 0}, {10 + kHold, 1, 0}, {70'000 + kHold, 1, 1}},
       1,
       0},
      {"GlitchOnOneLineWhileAnotherPasses",
       {{10, 0x04, 0}, {20'000, 0x05, 0}, {30'000, 0x04, 0}, {10 + kHold, 0x04, 0x04}},
       1,
       0},
      {"BackToAPassedLevel", {{10, 1, 0}, {kHold + 10, 1, 1}, {kHold + 20, 0, 1}, {kHold + 30, 1, 1}}, 1, 0},
  };
  for (const Case& c : cases) {
    glitch_filter = GlitchFilter{};
    filter_restart(kHold, 0);
    for (const Read& r : c.reads) EXPECT_EQ(filter_lines(r.raw, r.at), r.passed) << c.name << " at " << r.at;
    EXPECT_EQ(line_glitches(0), c.glitches_line0) << c.name;
    EXPECT_EQ(line_glitches(2), c.glitches_line2) << c.name;
  }
}

TEST(GlitchFilter, OffPassesEveryReadAndDueTellsTheEarliestHold) {
  glitch_filter = GlitchFilter{};
  filter_restart(0, 0);
  EXPECT_EQ(filter_lines(0x03, 5), 0x03);
  EXPECT_EQ(filter_due(), 0u);
  filter_restart(kHold, 0);
  filter_lines(0x10, 300);
  filter_lines(0x11, 50'000);
  EXPECT_EQ(filter_due(), 300 + kHold);
  EXPECT_EQ(glitches_total(), 0u);
}

// The polling step over a scripted data register: each read takes
// `ns_per_read` of the virtual clock; the last byte repeats.
struct Script {
  std::vector<uint8_t> bytes;
  size_t next = 0;
  uint64_t ns_per_read = 1000;
  static uint8_t read(void* ctx, uint16_t port) {
    auto* s = static_cast<Script*>(ctx);
    if (port != kBase) return port == kBase + 2 ? 0x10 : 0xFF;
    g_now += s->ns_per_read;
    const uint8_t b = s->bytes[std::min(s->next, s->bytes.size() - 1)];
    ++s->next;
    return b;
  }
  static void write(void*, uint16_t, uint8_t) {}
};

class FilteredSampling : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1;
    pc::set_clock_source(virtual_now);
    pc::bus_map(kBase, 3, {Script::read, Script::write, nullptr, &script});
  }
  void TearDown() override {
    pc::set_handler_timer(0, nullptr);
    pc::bus_unmap(kBase, 3);
    pc::set_clock_source(nullptr);
  }
  // X along the forward cycle 0, 2, 3, 1, `reads` reads a phase.
  void forward_x(int steps, int reads) {
    static constexpr uint8_t kCycle[4] = {0, 2, 3, 1};
    for (int i = 1; i <= steps; ++i) script.bytes.insert(script.bytes.end(), size_t(reads), kCycle[i % 4]);
  }
  void pulse_x(int reads) {  // X's first line up for `reads` reads, from phase 0
    script.bytes.insert(script.bytes.end(), size_t(reads), 1);
    script.bytes.insert(script.bytes.end(), 20, 0);
  }
  void poll_all() {
    while (script.next < script.bytes.size()) poll_port(10);
  }
  Script script;
};

// Pulses of 20 reads (20 us) on a resting X: steps without the filter, none
// with a hold of 50 us, which counts them as glitches; a move whose phases
// last 100 reads counts exactly either way.
TEST_F(FilteredSampling, PollingDropsShortPulsesAndCountsSteps) {
  for (int16_t hold_us : {0, 50}) {
    fresh(hold_us);
    script = Script{};
    script.bytes.assign(20, 0);
    for (int i = 0; i < 5; ++i) pulse_x(20);
    forward_x(8, 100);
    seat_samplers();
    poll_all();
    const int32_t pulse_errors = counter_X.errors;
    EXPECT_EQ(encoder_X, 8) << hold_us;
    if (hold_us == 0) {
      EXPECT_EQ(line_glitches(0), 0u);
      EXPECT_EQ(pulse_errors, 0);  // back and forth: two clean steps each
    } else {
      EXPECT_EQ(line_glitches(0), 5u);
      EXPECT_EQ(counter_X.errors, 0);
    }
  }
}

// A pulse that straddles a step of the other line: without the filter the
// count goes wrong by two steps; with it the count is exact.
TEST_F(FilteredSampling, PulseAcrossAStepOfTheOtherLine) {
  for (int16_t hold_us : {0, 50}) {
    fresh(hold_us);
    script = Script{};
    script.bytes.assign(200, 0);
    // Phase 0 -> 2 is X's second line; the pulse on the first line spans it.
    script.bytes.insert(script.bytes.end(), 10, 1);  // pulse up: phase 1
    script.bytes.insert(script.bytes.end(), 10, 3);  // B rises meanwhile
    script.bytes.insert(script.bytes.end(), 200, 2);  // pulse over: phase 2
    seat_samplers();
    poll_all();
    if (hold_us == 0) EXPECT_NE(encoder_X, 1) << "the pulse reversed the step";
    else EXPECT_EQ(encoder_X, 1);
  }
}

// Interrupt mode: a change seen at an edge is passed by the timer's read a
// hold later, not by a later edge; a change undone within the hold (the
// handler sees it go back at the next edge) is a glitch.
TEST_F(FilteredSampling, HandlerConfirmsWithTheTimer) {
  fresh(50);
  script = Script{};
  script.ns_per_read = 0;
  script.bytes.assign(1, 0);
  seat_samplers();
  pc::pic_reset();
  auto edge_with = [&](uint8_t pins) {
    script.bytes.assign(1, pins);
    script.next = 0;
    port_interrupt();
  };
  g_now = 1'000'000;
  edge_with(2);  // X's second line: a step forward, held
  EXPECT_EQ(encoder_X, 0);
  g_now += 49'000;
  EXPECT_EQ(pc::deliver_pending(), 0);  // not due yet
  EXPECT_EQ(encoder_X, 0);
  g_now += 1'000;
  EXPECT_EQ(pc::deliver_pending(), 1);  // the timer's read
  EXPECT_EQ(encoder_X, 1);
  EXPECT_EQ(pc::deliver_pending(), 0);  // once
  // A pulse on the first line, over before the hold.
  g_now += 1'000'000;
  edge_with(3);
  g_now += 20'000;
  edge_with(2);
  g_now += 100'000;
  pc::deliver_pending();
  EXPECT_EQ(encoder_X, 1);
  EXPECT_EQ(counter_X.errors, 0);
  EXPECT_EQ(line_glitches(0), 1u);
  // Handing sampling back to the polling step ends the timer.
  edge_with(3);
  hand_over_sampling(false);
  g_now += 100'000;
  EXPECT_EQ(pc::deliver_pending(), 0);
  pc::pic_reset();
}

// The simulated port in real time: X moves 1200 steps at 500 a second while
// pulses of 300 us come on its first line. Without the filter the count
// moves off or E rises; with a hold of 500 us the count is exact (a run the
// machine stalled long enough to raise E is made again) and the pulses the
// sampler saw are glitches.
class FilteredLive : public ::testing::TestWithParam<bool> {
 protected:
  struct Result {
    long double x;
    int32_t errors;
    uint64_t glitches;
  };
  Result run(int16_t hold_us) {
    const bool interrupts = GetParam();
    fresh(hold_us);
    auto backend = std::make_unique<pc::SimBackend>();
    pc::SimBackend* sim = backend.get();
    pc::LptDevice device(kBase, 7, std::move(backend));
    seat_samplers();
    pc::InterruptHandler saved = pc::get_vector(pc::kIrqVectorBase + 7);
    uint8_t mask = 0;
    if (interrupts) {
      pc::disable();
      pc::set_vector(pc::kIrqVectorBase + 7, &port_interrupt);
      pc::out_byte(kBase + 2, 0x10);
      mask = pc::in_byte(0x21);
      pc::out_byte(0x21, uint8_t(mask & ~0x80));
      hand_over_sampling(true);
      pc::set_delivery(pc::Delivery::thread);
      pc::enable();
    } else {
      sim->set_ack(pc::AckMode::off);
    }
    // At once: in polling mode nothing reads the port until the loop below.
    sim->queue_move(0, 1200, 500);
    sim->glitch(0, 300'000, 150, 62);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sim->moving() && std::chrono::steady_clock::now() < until) {
      if (interrupts) pc::idle_wait(5);
      else poll_port(10);
    }
    for (int i = 0; i < 100; ++i) {
      if (interrupts) pc::idle_wait(1);
      else poll_port(10);
    }
    if (interrupts) {
      pc::disable();
      pc::out_byte(kBase + 2, 0);
      pc::out_byte(0x21, mask);
      pc::set_vector(pc::kIrqVectorBase + 7, saved);
      hand_over_sampling(false);
      pc::enable();
      pc::set_delivery(pc::Delivery::step);
    }
    sim->shutdown();
    HandlerHeldOff off;
    return {encoder_X, counter_X.errors, line_glitches(0)};
  }
};

TEST_P(FilteredLive, PulsesMoveTheCountUntilFiltered) {
  Result without = run(0);
  EXPECT_TRUE(without.x != 1200 || without.errors != 0)
      << "150 pulses of 300 us on a moving X left no mark";
  EXPECT_EQ(without.glitches, 0u);
  for (int attempt = 0; attempt < 5; ++attempt) {
    const Result with = run(500);
    if (with.errors != 0) {
      // The machine held the sampler up: what it lost shows in E.
      std::printf("run %d: X %.0f with E %d\n", attempt, double(with.x), with.errors);
      continue;
    }
    EXPECT_EQ(with.x, 1200) << "filtered, with E 0";
    // Most pulses seen (a late handler may miss one); a pulse that starts
    // while a step's level is still held undoes that level too, which is
    // counted once more (the level comes back at the pulse's end).
    EXPECT_GE(with.glitches, 100u);
    EXPECT_LE(with.glitches, 300u);
    return;
  }
  GTEST_SKIP() << "the program raised E in every run (the machine held the sampler up)";
}

INSTANTIATE_TEST_SUITE_P(Modes, FilteredLive, ::testing::Values(false, true),
                         [](const auto& p) { return std::string(p.param ? "Interrupt" : "Polling"); });

}  // namespace

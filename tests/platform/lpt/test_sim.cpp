// The simulated encoders, driven by a virtual clock so that every step
// falls at a known time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/lpt/sim.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"

namespace {

std::atomic<uint64_t> g_now{1000000000};
uint64_t virtual_clock() { return g_now.load(); }

constexpr uint64_t kMs = 1000000;

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000000000;
    sim.set_clock(virtual_clock);
  }
  void advance(uint64_t ns) { g_now += ns; }
  pc::SimBackend sim;
};

TEST_F(SimTest, MoveEndsAtItsStepCount) {
  // 10 steps at 1000 steps/s: one step per ms.
  sim.move(0, 10, 1000);
  EXPECT_TRUE(sim.moving());
  EXPECT_EQ(sim.position(0), 0);
  advance(kMs / 2);
  EXPECT_EQ(sim.position(0), 0);
  advance(kMs / 2);
  EXPECT_EQ(sim.position(0), 1);
  advance(2500000);
  EXPECT_EQ(sim.position(0), 3);
  advance(kMs * 100);
  EXPECT_EQ(sim.position(0), 10);
  EXPECT_FALSE(sim.moving());
  EXPECT_EQ(sim.position(1), 0);
  EXPECT_EQ(sim.position(2), 0);
}

TEST_F(SimTest, StepsFollowThePhaseCycleOnEachAxisBits) {
  struct Case {
    int axis;
    int64_t steps;
    std::vector<uint8_t> phases;  // after each step
  };
  const Case cases[] = {
      {0, 5, {2, 3, 1, 0, 2}},
      {1, 5, {2, 3, 1, 0, 2}},
      {2, 5, {2, 3, 1, 0, 2}},
      {0, -5, {1, 3, 2, 0, 1}},
      {2, -4, {1, 3, 2, 0}},
  };
  for (const Case& c : cases) {
    pc::SimBackend s;
    s.set_clock(virtual_clock);
    EXPECT_EQ(s.read_data_lines(), 0);  // encoders start at phase 0
    s.move(c.axis, c.steps, 1000);
    for (uint8_t phase : c.phases) {
      advance(kMs);
      EXPECT_EQ(s.read_data_lines(), uint8_t(phase << (2 * c.axis)))
          << "axis " << c.axis << " steps " << c.steps;
    }
    advance(kMs * 10);
    EXPECT_EQ(s.position(c.axis), c.steps);
  }
}

TEST_F(SimTest, EachStepFallsAtItsTickAtOddRates) {
  // Step k of a move at r steps/s falls at ceil(k x 1e9 / r) ns; the read
  // one ns before still shows the step before.
  for (double rate : {3.0, 7.0, 333.0, 999999.0}) {
    pc::SimBackend s;
    s.set_clock(virtual_clock);
    uint64_t start = g_now;
    s.move(1, 5, rate);
    for (int k = 1; k <= 5; ++k) {
      uint64_t at = start + uint64_t(std::ceil(k * 1e9 / rate));
      g_now = at - 1;
      EXPECT_EQ(s.position(1), k - 1) << rate << " steps/s, step " << k;
      uint8_t before = s.read_data_lines();
      g_now = at;
      EXPECT_EQ(s.position(1), k) << rate << " steps/s, step " << k;
      EXPECT_NE(s.read_data_lines(), before) << rate << " steps/s, step " << k;
    }
    EXPECT_FALSE(s.moving());
  }
}

TEST_F(SimTest, AxesMoveAtTheSameTime) {
  sim.move(0, 4, 1000);
  sim.move(1, -4, 2000);
  sim.move(2, 2, 1000);
  advance(2 * kMs);
  EXPECT_EQ(sim.position(0), 2);
  EXPECT_EQ(sim.position(1), -4);
  EXPECT_EQ(sim.position(2), 2);
  // X at phase index 2 (3), Y at -4 (0), Z at 2 (3).
  EXPECT_EQ(sim.read_data_lines(), 0x33);
  advance(2 * kMs);
  EXPECT_EQ(sim.position(0), 4);
  EXPECT_FALSE(sim.moving());
}

TEST_F(SimTest, MoveOnABusyAxisWaitsForIt) {
  uint64_t end1 = sim.queue_move(0, 4, 1000);
  uint64_t end2 = sim.queue_move(0, -2, 500);
  EXPECT_EQ(end1, g_now + 4 * kMs);
  EXPECT_EQ(end2, end1 + 4 * kMs);
  struct Point {
    uint64_t at_ms;
    int64_t pos;
  };
  const Point points[] = {{1, 1}, {4, 4}, {5, 4}, {6, 3}, {8, 2}, {20, 2}};
  uint64_t start = g_now;
  for (const Point& p : points) {
    g_now = start + p.at_ms * kMs;
    EXPECT_EQ(sim.position(0), p.pos) << "at " << p.at_ms << " ms";
  }
}

TEST_F(SimTest, SlowSamplerMissesSteps) {
  sim.move(0, 100, 1000000);  // 1 us per step
  uint8_t seen[4] = {};
  for (int i = 0; i < 25; ++i) {
    advance(4000);  // sampling every 4 us sees the same phase each time
    ++seen[sim.read_data_lines() & 3];
  }
  EXPECT_EQ(seen[0], 25);
  EXPECT_EQ(sim.position(0), 100);
}

TEST_F(SimTest, RawByteSetsTheLinesAndMovesContinueFromIt) {
  sim.set_byte(0xC6);  // X phase 2, Y phase 1, Z phase 0, bits 6-7 set
  EXPECT_EQ(sim.read_data_lines(), 0xC6);
  EXPECT_EQ(sim.position(0), 0);  // the byte moves no encoder
  sim.move(0, 1, 1000);
  sim.move(1, 1, 1000);
  advance(kMs);
  // X 2 -> 3, Y 1 -> 0; bits 6-7 stay.
  EXPECT_EQ(sim.read_data_lines(), 0xC3);
  sim.set_byte(0x00);
  EXPECT_EQ(sim.read_data_lines(), 0x00);
}

TEST_F(SimTest, RawByteDuringAMoveKeepsTheMoveGoing) {
  sim.move(0, 4, 1000);
  advance(kMs);  // X at phase 2
  sim.set_byte(0x01);
  EXPECT_EQ(sim.read_data_lines(), 0x01);
  advance(kMs);  // 1 -> 0
  EXPECT_EQ(sim.read_data_lines(), 0x00);
  advance(kMs * 10);
  EXPECT_EQ(sim.position(0), 4);
  EXPECT_EQ(sim.read_data_lines(), 0x03);  // 0 -> 2 -> 3
}

TEST_F(SimTest, GlitchPulsesTheFirstLineForAMicrosecond) {
  const int bits[] = {0x01, 0x04, 0x10};
  for (int axis = 0; axis < 3; ++axis) {
    sim.glitch(axis);
    EXPECT_EQ(sim.read_data_lines(), bits[axis]);
    EXPECT_TRUE(sim.moving());
    advance(999);
    EXPECT_EQ(sim.read_data_lines(), bits[axis]);
    advance(1);
    EXPECT_EQ(sim.read_data_lines(), 0);
    EXPECT_EQ(sim.position(axis), 0);
  }
}

// Pulses of a given width, at a given rate: the first line high for each
// pulse, two edges a pulse, and the moving axis's own steps beside them.
TEST_F(SimTest, GlitchTrainsPulseAtTheirRate) {
  const uint64_t end = sim.glitch(1, 300'000, 3, 1000);  // Y, 300 us a ms
  EXPECT_EQ(end, g_now.load() + 2 * kMs + 300'000);
  struct At {
    uint64_t after;  // ns since the train began
    uint8_t lines;
  } script[] = {{0, 0x04},         {299'999, 0x04}, {300'000, 0x00}, {999'999, 0x00},
                {1'000'000, 0x04}, {2'299'999, 0x04}, {2'300'000, 0x00}, {5'000'000, 0x00}};
  const uint64_t start = g_now.load();
  for (const At& a : script) {
    g_now = start + a.after;
    EXPECT_EQ(sim.read_data_lines(), a.lines) << a.after;
  }
  sim.drive_ack();
  EXPECT_EQ(sim.ack_edges(), 6u);
  EXPECT_FALSE(sim.moving());
  // Run together, or none: nothing is made.
  EXPECT_EQ(sim.glitch(0, 1'000'000, 5, 1000), g_now.load());
  EXPECT_EQ(sim.read_data_lines(), 0x00);
  // Beside a move the pulses flip the line as it stands.
  sim.move(0, 2, 1000);  // 0 -> 2 at 1 ms -> 3 at 2 ms
  sim.glitch(0, 100'000, 2, 1000);
  EXPECT_EQ(sim.read_data_lines(), 0x01);
  advance(kMs + 50'000);
  EXPECT_EQ(sim.read_data_lines(), 0x03);  // phase 2 with the first line up
  advance(100'000);
  EXPECT_EQ(sim.read_data_lines(), 0x02);
}

// A replay: its pins at their times (the moves unseen meanwhile), an edge a
// change of the encoder lines plus the merged ones, and afterwards the
// encoders go on from where it left the lines.
TEST_F(SimTest, ReplayPlaysPinsAtTheirTimes) {
  using E = pc::ReplayEvent;
  sim.drive_ack();
  const uint64_t edges0 = sim.ack_edges();
  std::vector<E> events = {{1000, E::lines, 0x02, 0},     {3000, E::lines, 0x03, 0},
                           {3000, E::stall, 0, 50'000},   {53'000, E::edges, 0, 24},
                           {53'000, E::lines, 0x80, 0},   {60'000, E::lines, 0x81, 0}};
  const uint64_t start = g_now.load();
  const uint64_t end = sim.replay(0x01, events, 100'000, 2.0);  // twice the pace
  EXPECT_EQ(end, start + 50'000);
  EXPECT_TRUE(sim.replaying());
  EXPECT_EQ(sim.read_data_lines(), 0x01);  // the initial pins at once
  struct At {
    uint64_t after;
    uint8_t lines;
  } script[] = {{499, 0x01}, {500, 0x02}, {1500, 0x03}, {26'499, 0x03}, {26'500, 0x80}, {30'000, 0x81}};
  for (const At& a : script) {
    g_now = start + a.after;
    EXPECT_EQ(sim.read_data_lines(), a.lines) << a.after;
  }
  sim.drive_ack();
  // 0 -> 1 -> 2 -> 3 -> 0x80 (the encoder lines fall) -> 0x81: five changes
  // of the encoder lines, and 24 merged edges.
  EXPECT_EQ(sim.ack_edges() - edges0, 5u + 24u);
  g_now = end;
  sim.replay_finish();
  EXPECT_FALSE(sim.replaying());
  EXPECT_EQ(sim.read_data_lines(), 0x81);
  sim.move(0, 1, 1000);  // X from phase 1 forward: 1 -> 0
  advance(kMs);
  EXPECT_EQ(sim.read_data_lines(), 0x80);
}

TEST_F(SimTest, SettledByteGivesWayToANewMove) {
  sim.move(2, 1, 1000);
  advance(2 * kMs);
  EXPECT_EQ(sim.read_data_lines(), 0x20);  // at rest: cached from here
  EXPECT_EQ(sim.read_data_lines(), 0x20);
  sim.move(2, 1, 1000);
  advance(kMs);
  EXPECT_EQ(sim.read_data_lines(), 0x30);
}

TEST_F(SimTest, AckEdgesPerMode) {
  // Lines mode (the default): one edge per change of the encoder lines.
  sim.move(0, 10, 1000);
  sim.move(1, -3, 1000);
  advance(5 * kMs);
  sim.drive_ack();
  EXPECT_EQ(sim.ack_edges(), 8u);
  advance(10 * kMs);
  sim.drive_ack();
  EXPECT_EQ(sim.ack_edges(), 13u);
  sim.glitch(2);  // up and down
  advance(kMs);
  sim.drive_ack();
  EXPECT_EQ(sim.ack_edges(), 15u);
  ASSERT_EQ(sim.read_data_lines(), 0x0B);  // X at 10, Y at -3
  sim.set_byte(0x8B);  // no encoder line changes
  EXPECT_EQ(sim.ack_edges(), 15u);
  sim.set_byte(0x8A);
  EXPECT_EQ(sim.ack_edges(), 16u);

  sim.set_ack(pc::AckMode::off);
  sim.move(0, 10, 1000);
  advance(20 * kMs);
  sim.drive_ack();
  EXPECT_EQ(sim.ack_edges(), 16u);

  // A 1 kHz clock: one rising edge per ms whatever the encoders do; nAck
  // is high for the first half of each period.
  sim.set_ack(pc::AckMode::clock, 1000);
  EXPECT_TRUE(sim.read_status() & pc::kStatusAck);
  advance(kMs / 2);
  EXPECT_FALSE(sim.read_status() & pc::kStatusAck);
  advance(kMs / 2);
  EXPECT_TRUE(sim.read_status() & pc::kStatusAck);
  advance(49 * kMs);
  sim.drive_ack();
  EXPECT_EQ(sim.ack_edges(), 16u + 50u);
}

TEST_F(SimTest, StatusListsTheState) {
  sim.set_byte(0x40);
  sim.move(1, 7, 1000);
  advance(3 * kMs);
  std::string s = sim.status();
  for (const char* line : {"backend=sim\n", "lines=0x44\n", "x=0\n", "y=3\n", "z=0\n",
                           "moving=y\n", "ack=lines\n"})
    EXPECT_NE(s.find(line), std::string::npos) << line << " in\n" << s;
  sim.set_ack(pc::AckMode::clock, 250);
  advance(10 * kMs);
  s = sim.status();
  EXPECT_NE(s.find("moving=none\n"), std::string::npos) << s;
  EXPECT_NE(s.find("ack=clock\nack_hz=250\n"), std::string::npos) << s;
}

TEST_F(SimTest, BadArgumentsMoveNothing) {
  sim.move(3, 10, 1000);
  sim.move(-1, 10, 1000);
  sim.move(0, 10, 0);
  sim.move(0, 10, -5);
  sim.glitch(7);
  EXPECT_FALSE(sim.moving());
  EXPECT_EQ(sim.read_data_lines(), 0);
}

// Moves slower than anything sane, queued behind each other and read far
// into them: every time computed stays in range (the sanitizer build traps
// an overflow) and the position never runs ahead of the steps.
TEST_F(SimTest, SlowestMovesKeepTheirTimesInRange) {
  uint64_t last_end = g_now;
  for (double rate : {1e-10, 1e-300, 4.9e-324, 4.9e-324, 4.9e-324}) {
    uint64_t end = sim.queue_move(0, 1, rate);
    EXPECT_GE(end, last_end) << rate << ": a later move never ends sooner";
    last_end = end;
  }
  sim.queue_move(0, 1000000000, 1e-10);
  for (uint64_t step : {1000000ull, 1ull << 40, 1ull << 61, 1ull << 62}) {
    advance(step);
    EXPECT_LE(sim.position(0), 3) << step;
    sim.read_data_lines();
    sim.status();
  }
  sim.shutdown();
}

// A clock that moves on at every look, so that a timed access can wait on it.
std::atomic<uint64_t> g_ticking{1000000000};
constexpr uint64_t kTick = 5;
uint64_t ticking_clock() { return g_ticking.fetch_add(kTick); }

// Each register access takes the bus time, and the lines are sampled at its
// end: with one step falling per bus time, the k-th data read sees k steps.
TEST(SimBusTime, EachAccessTakesTheBusTimeAndSamplesAtItsEnd) {
  constexpr uint64_t kBus = 1000;
  constexpr uint16_t kBase = 0x378;
  constexpr uint8_t kPhaseAfter[4] = {0, 2, 3, 1};  // after k steps, mod 4
  struct Case {
    const char* access;
    int units;           // bytes or words read
    int bytes_per_unit;  // bus cycles a unit takes
  };
  const Case cases[] = {
      {"byte", 1, 1}, {"word", 1, 2}, {"bytes", 1, 1}, {"bytes", 7, 1}, {"words", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.access) + " x" + std::to_string(c.units));
    pc::bus_reset();
    pc::LptDevice dev(kBase, 7, std::make_unique<pc::SimBackend>());
    auto& sim = static_cast<pc::SimBackend&>(dev.backend());
    sim.set_clock(ticking_clock);
    sim.set_bus_ns(kBus);
    EXPECT_EQ(sim.bus_ns(), kBus);
    g_ticking += 100 * kBus;  // not back to back with the previous case's reads
    // A step every bus cycle, the first at the end of the first cycle.
    sim.move(0, 100, 1e9 / kBus);
    uint8_t got[16] = {};
    const uint64_t start = sim.now_ns();
    const std::string a = c.access;
    if (a == "byte") got[0] = pc::in_byte(kBase);
    if (a == "word") got[0] = uint8_t(pc::in_word(kBase));
    if (a == "bytes") pc::in_bytes(kBase, got, size_t(c.units));
    if (a == "words") pc::in_words(kBase, got, size_t(c.units));
    const uint64_t took = sim.now_ns() - start;
    const uint64_t cycles = uint64_t(c.units * c.bytes_per_unit);
    EXPECT_GE(took, cycles * kBus);
    EXPECT_LT(took, cycles * kBus + cycles * 20 * kTick);
    for (int i = 0; i < c.units; ++i) {
      const int steps = i * c.bytes_per_unit + 1;  // data is a unit's first byte
      EXPECT_EQ(got[i * c.bytes_per_unit] & 3, kPhaseAfter[steps % 4]) << "unit " << i;
    }
  }
  pc::bus_reset();
}

TEST(SimBusTime, ZeroAnswersAtOnceAndWritesTakeTheBusTimeToo) {
  constexpr uint16_t kBase = 0x378;
  pc::bus_reset();
  pc::LptDevice dev(kBase, 7, std::make_unique<pc::SimBackend>());
  auto& sim = static_cast<pc::SimBackend&>(dev.backend());
  sim.set_clock(ticking_clock);
  sim.set_bus_ns(0);
  uint64_t start = sim.now_ns();
  pc::out_byte(kBase + 2, 0x10);
  (void)pc::in_byte(kBase + 1);
  EXPECT_LT(sim.now_ns() - start, 10 * kTick);
  sim.set_bus_ns(1000);
  g_ticking += 100000;
  start = sim.now_ns();
  pc::out_byte(kBase + 2, 0x00);
  pc::out_byte(kBase, 0x55);
  EXPECT_GE(sim.now_ns() - start, 2000u);
  pc::bus_reset();
}

// Real time: every step of a fast move is an nAck edge.
TEST(SimRealTime, EveryStepOfAFastMoveIsAnEdge) {
  pc::SimBackend s;
  s.move(0, 2000, 200000);  // 10 ms
  s.move(1, -500, 100000);
  s.wait_all_idle();
  EXPECT_EQ(s.position(0), 2000);
  EXPECT_EQ(s.position(1), -500);
  EXPECT_FALSE(s.moving());
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.ack_edges() < 2500 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(s.ack_edges(), 2500u);
}

TEST(SimRealTime, ReadersSeeEveryStepWhileOthersWrite) {
  pc::SimBackend s;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::atomic<uint64_t> backward{0};
  std::thread reader([&] {
    static const uint8_t next[4] = {2, 0, 3, 1};  // forward cycle 0, 2, 3, 1
    uint8_t prev = s.read_data_lines() & 3;
    uint64_t prev_at = s.now_ns();
    while (!done.load()) {
      uint64_t at = s.now_ns();
      uint8_t phase = s.read_data_lines() & 3;
      uint64_t after = s.now_ns();
      // Only reads close together must see one step at most; a reader the
      // scheduler held up misses steps as a slow sampler would.
      if (after - prev_at < 2000 && phase != prev && phase != next[prev]) backward.fetch_add(1);
      prev = phase;
      prev_at = at;
      reads.fetch_add(1, std::memory_order_relaxed);
    }
  });
  while (reads.load() == 0) std::this_thread::yield();
  s.move(0, 2000, 100000);  // 20 ms, 10 us a step
  for (int i = 0; i < 40; ++i) {
    s.move(1 + i % 2, (i % 3) ? 50 : -30, 200000);
    if (i % 4 == 0) s.glitch(1 + i % 2);
    (void)s.status();
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  s.wait_all_idle();
  done = true;
  reader.join();
  EXPECT_EQ(backward.load(), 0u);
  EXPECT_EQ(s.position(0), 2000);
  EXPECT_FALSE(s.moving());
}

int thread_count() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
  return n;
}

std::atomic<int> g_port_runs{0};
void port_handler() {
  g_port_runs.fetch_add(1);
  pc::out_byte(0x20, 0x20);
}

// The interrupt thread counts a simulated port's edges; the port starts no
// thread of its own, whether its interrupt can be delivered or not, while
// its encoders move fast.
// On the board's clock a read that falls in a recorded stall waits for its
// end, once the stall's first read has passed (the recorded gap came after
// the read at its start).
TEST(SimRealTime, AReplaysStallHoldsTheReadsUp) {
  pc::SimBackend sim;
  sim.set_bus_ns(0);
  using E = pc::ReplayEvent;
  std::vector<E> events = {{0, E::stall, 0, 20'000'000}, {20'000'000, E::lines, 0x01, 0}};
  const uint64_t start = pc::monotonic_ns();
  sim.replay(0, events, 20'000'000, 1);
  EXPECT_EQ(sim.read_data_lines(), 0x00);  // the first read passes
  EXPECT_EQ(sim.read_data_lines(), 0x01);  // the next one waits for the stall's end
  EXPECT_GE(pc::monotonic_ns() - start, 20'000'000u);
  sim.replay_finish();
  sim.shutdown();
}

TEST(SimRealTime, ThePortRunsNoThreadOfItsOwn) {
  constexpr uint16_t kBase = 0x378;
  pc::set_delivery(pc::Delivery::thread);
  pc::bus_reset();
  const int before = thread_count();
  pc::set_vector(15, port_handler);
  pc::LptDevice dev(kBase, 7, std::make_unique<pc::SimBackend>());
  auto& sim = static_cast<pc::SimBackend&>(dev.backend());
  sim.set_bus_ns(0);
  struct Case {
    const char* name;
    uint8_t control, mask;
    pc::AckMode ack;
    bool delivered;
  };
  const Case cases[] = {
      {"polling", 0x00, 0x38, pc::AckMode::lines, false},
      {"masked", 0x10, 0xB8, pc::AckMode::lines, false},
      {"nAck off", 0x10, 0x38, pc::AckMode::off, false},
      {"from the lines", 0x10, 0x38, pc::AckMode::lines, true},
      {"from a clock", 0x10, 0x38, pc::AckMode::clock, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc::pic_reset();
    pc::out_byte(0x21, c.mask);
    sim.set_ack(c.ack, 20000);
    pc::out_byte(kBase + 2, c.control);
    g_port_runs = 0;
    sim.move(0, 2000, 100000);  // 20 ms
    int most = 0;
    while (sim.moving()) {
      most = std::max(most, thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(most, before);
    if (c.delivered)
      EXPECT_GT(g_port_runs.load(), 0);
    else
      EXPECT_EQ(g_port_runs.load(), 0);
    pc::out_byte(kBase + 2, 0x00);
  }
  pc::set_delivery(pc::Delivery::step);
  pc::set_vector(15, pc::default_handler());
  pc::pic_reset();
  pc::bus_reset();
}

// While the lines move the interrupt thread does not sleep (a sleeping
// processor wakes late, and the next edge would be served late); once they
// have stood still for a while it sleeps again. A pause of the machine
// changes neither: a thread held off the processor sleeps no more often.
TEST(SimRealTime, TheInterruptThreadSleepsOnlyAtRest) {
  constexpr uint16_t kBase = 0x378;
  pc::set_delivery(pc::Delivery::thread);
  pc::bus_reset();
  pc::set_vector(15, port_handler);
  pc::LptDevice dev(kBase, 7, std::make_unique<pc::SimBackend>());
  auto& sim = static_cast<pc::SimBackend&>(dev.backend());
  sim.set_bus_ns(0);
  pc::pic_reset();
  pc::out_byte(0x21, 0x38);
  sim.set_ack(pc::AckMode::lines, 0);
  pc::out_byte(kBase + 2, 0x10);
  g_port_runs = 0;
  sim.move(0, 200, 1000);  // a step every millisecond, 200 ms
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_port_runs.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_GT(g_port_runs.load(), 0);
  const uint64_t moving_from = pc::interrupt_stats().sleeps;
  sim.wait_idle(0);
  EXPECT_EQ(pc::interrupt_stats().sleeps, moving_from);
  const uint64_t at_rest = pc::interrupt_stats().sleeps;
  while (pc::interrupt_stats().sleeps == at_rest && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(pc::interrupt_stats().sleeps, at_rest);
  pc::out_byte(kBase + 2, 0x00);
  pc::set_delivery(pc::Delivery::step);
  pc::set_vector(15, pc::default_handler());
  pc::pic_reset();
  pc::bus_reset();
}

}  // namespace

namespace {

// The reference mark is high at one count per mark, the same from either
// side; the probe's line is low while the axis stands at or beyond its
// place, on a data line or a status line alike.
TEST_F(SimTest, ReferenceMarksAndProbeDriveTheirLines) {
  sim.set_reference(0, 100, 40, pc::SimLine::d6);
  sim.set_probe(1, -3, pc::SimLine::busy);
  std::vector<int64_t> high;
  for (int i = 0; i < 250; ++i) {
    if (sim.read_data_lines() & 0x40) high.push_back(sim.position(0));
    sim.move(0, 1, 1000000);
    advance(kMs);
  }
  EXPECT_EQ(high, (std::vector<int64_t>{42, 142, 242}));
  for (int i = 0; i < 250; ++i) {
    sim.move(0, -1, 1000000);
    advance(kMs);
    if (sim.read_data_lines() & 0x40) {
      EXPECT_EQ((sim.position(0) - 42) % 100, 0) << sim.position(0);
    }
  }
  EXPECT_EQ(sim.read_status() & 0x80, 0) << "Busy's pin high: the register reads 0";
  sim.move(1, -3, 1000000);
  advance(kMs);
  EXPECT_EQ(sim.read_status() & 0x80, 0x80) << "touching: the pin low";
  sim.move(1, 1, 1000000);
  advance(kMs);
  EXPECT_EQ(sim.read_status() & 0x80, 0);
  sim.set_probe(1, 0, pc::SimLine::none);
  sim.set_reference(0, 0, 0, pc::SimLine::none);
  EXPECT_EQ(sim.read_status(), 0x78) << "nothing driven: the pins float";
}

}  // namespace

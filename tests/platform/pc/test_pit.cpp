#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace {

std::atomic<uint64_t> g_now{0};
uint64_t virtual_clock() { return g_now.load(); }

// The first nanosecond at which `ticks` input ticks have elapsed.
uint64_t ns_for(uint64_t ticks) { return (ticks * 1'000'000'000ull + 1193181) / 1193182; }

class Pit : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    g_now = 5'000'000'000ull;
    pc::pit_set_clock(virtual_clock);
    pc::pit_reset();
    pc::pic_reset();
    pc::bus_reset();
  }
  void TearDown() override {
    pc::pit_set_clock(nullptr);
    pc::pit_reset();
    pc::pic_reset();
  }
  // Advances the clock to `ticks` after the last load.
  void at(uint64_t ticks) { g_now = load_ns_ + ns_for(ticks); }
  void load(uint8_t control, uint8_t low, uint8_t high) {
    pc::out_byte(0x43, control);
    pc::out_byte(0x40, low);
    pc::out_byte(0x40, high);
    load_ns_ = g_now;
  }
  static uint16_t latch_and_read() {
    pc::out_byte(0x43, 0x00);
    uint8_t lo = pc::in_byte(0x40);
    uint8_t hi = pc::in_byte(0x40);
    return uint16_t(lo | hi << 8);
  }
  static bool irq0_pending() {
    pc::out_byte(0x20, 0x0A);
    return pc::in_byte(0x20) & 1;
  }
  uint64_t load_ns_ = 0;
};

TEST_F(Pit, Mode2CountFromElapsedTime) {
  struct Case {
    uint8_t low, high;
    uint64_t ticks;
    uint16_t want;
  };
  const Case cases[] = {
      {0, 0, 0, 0},              // 0 loads 65536, which reads as 0
      {0, 0, 1, 65535},
      {0, 0, 1000, 64536},
      {0, 0, 65535, 1},
      {0, 0, 65536, 0},          // reloaded
      {0, 0, 65537, 65535},
      {0, 0, 3 * 65536 + 7, 65529},
      {0xE8, 0x03, 0, 1000},     // 1000
      {0xE8, 0x03, 999, 1},
      {0xE8, 0x03, 1000, 1000},
      {0xE8, 0x03, 2500, 500},
      {1, 0, 12345, 1},          // 1: the count stays at 1
  };
  for (const Case& c : cases) {
    load(0x34, c.low, c.high);
    at(c.ticks);
    EXPECT_EQ(latch_and_read(), c.want) << int(c.low) << "," << int(c.high) << " @" << c.ticks;
  }
}

// Long runs without a reload (the count runs from power-on): the tick count
// from the clock stays exact.
TEST_F(Pit, CountStaysExactOverLongRuns) {
  struct Case {
    uint64_t ns;
    uint16_t want;
  };
  const Case cases[] = {
      {499'999'999, 58770},                 // 596590 ticks
      {500'000'000, 58769},                 // 596591 ticks exactly
      {1'000'000'000, 52002},               // 1193182 ticks
      {3'600'000'000'000, 36384},           // an hour
      {2'592'000'000'000'000, 47616},       // thirty days
      {4'611'686'018'427'387'904, 39749},   // 2^62 ns
  };
  for (const Case& c : cases) {
    g_now = 1'000;
    pc::pit_reset();
    g_now = 1'000 + c.ns;
    EXPECT_EQ(latch_and_read(), c.want) << c.ns;
  }
}

TEST_F(Pit, LatchHoldsUntilBothBytesAreRead) {
  load(0x34, 0, 0);
  at(100);
  pc::out_byte(0x43, 0x00);
  at(5000);
  pc::out_byte(0x43, 0x00);  // ignored: the first latch is still held
  EXPECT_EQ(pc::in_byte(0x40), uint8_t(65436 & 0xFF));
  at(9000);
  EXPECT_EQ(pc::in_byte(0x40), uint8_t(65436 >> 8));
  // Released: the next pair reads the live count.
  uint8_t lo = pc::in_byte(0x40);
  uint8_t hi = pc::in_byte(0x40);
  EXPECT_EQ(uint16_t(lo | hi << 8), 65536 - 9000);
  EXPECT_EQ(latch_and_read(), 65536 - 9000);
}

TEST_F(Pit, RunsFromPowerOnWith65536) {
  // pit_reset is the power-on state: mode 2, 65536, counting.
  load_ns_ = g_now;
  at(2);
  EXPECT_EQ(latch_and_read(), 65534);
  at(65536 + 2);
  EXPECT_EQ(latch_and_read(), 65534);
  EXPECT_TRUE(irq0_pending());
}

TEST_F(Pit, Irq0RequestedWhenTheCountPassesZero) {
  load(0x34, 0, 0);
  at(65535);
  EXPECT_FALSE(irq0_pending());
  at(65536);
  EXPECT_TRUE(irq0_pending());
  EXPECT_EQ(pc::pic_raised(0), 1u);
  // Three more passages before anyone looks: three edges, merged.
  at(4 * 65536);
  EXPECT_TRUE(irq0_pending());
  EXPECT_EQ(pc::pic_raised(0), 4u);
  EXPECT_EQ(pc::pic_merged(0), 3u);
}

TEST_F(Pit, ReloadBeforeZeroRaisesNothing) {
  for (int i = 0; i < 5; ++i) {
    load(0x34, 0, 0);
    at(60000);
    pc::pit_update();
  }
  EXPECT_FALSE(irq0_pending());
  EXPECT_EQ(pc::pic_raised(0), 0u);
}

TEST_F(Pit, TimeToNextZero) {
  load(0x34, 0xE8, 0x03);
  at(0);
  EXPECT_EQ(pc::pit_ns_to_next_zero(), ns_for(1000));
  at(1500);
  EXPECT_EQ(pc::pit_ns_to_next_zero(), ns_for(2000) - ns_for(1500));
}

TEST_F(Pit, OtherControlWordsAreHandledSensibly) {
  // Mode 0, LSB only: counts down once, one request at zero, then wraps.
  pc::out_byte(0x43, 0x10);
  pc::out_byte(0x40, 100);
  load_ns_ = g_now;
  at(40);
  pc::out_byte(0x43, 0x00);
  EXPECT_EQ(pc::in_byte(0x40), 60);  // one byte releases the latch
  at(150);
  EXPECT_TRUE(irq0_pending());
  EXPECT_EQ(pc::pic_raised(0), 1u);
  at(3 * 65536);
  pc::pit_update();
  EXPECT_EQ(pc::pic_raised(0), 1u);

  // Mode 3 with LSB then MSB behaves as a rate generator of the same period.
  load(0x36, 0x00, 0x10);
  at(0x1000 * 2 + 5);
  pc::pit_update();
  EXPECT_EQ(pc::pic_raised(0), 3u);

  // MSB only.
  pc::out_byte(0x43, 0x24);
  pc::out_byte(0x40, 0x02);
  load_ns_ = g_now;
  at(1);
  pc::out_byte(0x43, 0x00);
  EXPECT_EQ(pc::in_byte(0x40), 0x01);  // 0x1FF: the high byte

  // A control word stops the count until the new count is written.
  load(0x34, 0, 0);
  at(10);
  pc::out_byte(0x43, 0x34);
  at(500);
  EXPECT_EQ(latch_and_read(), 65526);

  // Read-back (8254): status then count of channel 0.
  load(0x34, 0, 0);
  at(3);
  pc::out_byte(0x43, 0xC2);
  EXPECT_EQ(pc::in_byte(0x40), 0xB4);  // OUT high, RW 3, mode 2
  EXPECT_EQ(pc::in_byte(0x40), uint8_t(65533 & 0xFF));
  EXPECT_EQ(pc::in_byte(0x40), uint8_t(65533 >> 8));

  // Channels 1 and 2 and odd bytes never disturb channel 0.
  for (uint8_t cw : {0x54, 0x94, 0xB6, 0x40, 0x80, 0xFE, 0xC0, 0xFF}) pc::out_byte(0x43, cw);
  for (uint8_t v : {1, 2, 3}) {
    pc::out_byte(0x41, v);
    pc::out_byte(0x42, v);
  }
  EXPECT_EQ(pc::in_byte(0x41), 0xFF);
  EXPECT_EQ(pc::in_byte(0x43), 0xFF);
  at(10);
  EXPECT_EQ(latch_and_read(), 65526);
}

// The real clock (no virtual clock set): never goes back, and keeps pace
// with the system's monotonic clock.
TEST(PitClock, MonotonicAndInStepWithTheSystemClock) {
  pc::pit_set_clock(nullptr);
  auto steady = [] {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  };
  uint64_t prev = pc::pit_now_ns();
  for (int i = 0; i < 100000; ++i) {
    uint64_t t = pc::pit_now_ns();
    ASSERT_GE(t, prev);
    prev = t;
  }
  uint64_t s1 = steady();
  uint64_t p1 = pc::pit_now_ns();
  uint64_t s2 = steady();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint64_t s3 = steady();
  uint64_t p2 = pc::pit_now_ns();
  uint64_t s4 = steady();
  double lo = double(s3 - s2), hi = double(s4 - s1);
  EXPECT_GE(double(p2 - p1), lo * 0.99 - 10'000);
  EXPECT_LE(double(p2 - p1), hi * 1.01 + 10'000);
}

}  // namespace

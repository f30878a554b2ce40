#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/health.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2E0;  // a port no other device claims

// The samplers' clock: it moves only when a test moves it.
uint64_t g_now = 1;
uint64_t virtual_now() { return g_now; }

// A data register that plays a script of bytes (the last one repeats) and a
// control register that keeps what is written. Each data read takes
// `ns_per_read` on the virtual clock (none unless a test says so).
struct ScriptedPort {
  std::vector<uint8_t> script;
  size_t reads = 0;
  size_t key_after = 0;  // push a key with this read (0: never)
  uint8_t control = 0x10;
  uint64_t ns_per_read = 0;

  static uint8_t read(void* ctx, uint16_t port) {
    auto* p = static_cast<ScriptedPort*>(ctx);
    if (port == kBase + 2) return p->control;
    if (port != kBase) return 0xFF;
    const uint8_t byte =
        p->script.empty() ? 0 : p->script[std::min(p->reads, p->script.size() - 1)];
    if (++p->reads == p->key_after) pc::push_key(' ');
    g_now += p->ns_per_read;
    return byte;
  }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    if (port == kBase + 2) static_cast<ScriptedPort*>(ctx)->control = value;
  }
};

struct Access {
  uint16_t port;
  bool write;
  uint16_t value;
  bool operator==(const Access&) const = default;
};

void record(void* ctx, const pc::BusAccess& a) {
  if ((a.port >= kBase && a.port <= kBase + 2) || a.port == 0x20)
    static_cast<std::vector<Access>*>(ctx)->push_back({a.port, a.write, a.value});
}

std::ostream& operator<<(std::ostream& os, const Access& a) {
  return os << std::hex << a.port << (a.write ? " <- " : " -> ") << a.value;
}

class Sampler : public ::testing::Test {
 protected:
  void SetUp() override {
    set_defaults();
    lpt_base = kBase;
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    pc::set_clock_source(virtual_now);
    pc::keyboard_clear();
    pc::bus_map(kBase, 3, {ScriptedPort::read, ScriptedPort::write, nullptr, &port});
    pc::bus_set_tap(record, &accesses);
  }
  void TearDown() override {
    pc::set_clock_source(nullptr);
    pc::bus_set_tap(nullptr, nullptr);
    pc::bus_unmap(kBase, 3);
    pc::keyboard_clear();
  }
  // Runs the polling step on a script; answers how many data reads it made.
  size_t poll(std::vector<uint8_t> script, int16_t td = 0) {
    port.script = std::move(script);
    port.reads = 0;
    poll_port(td);
    return port.reads;
  }
  ScriptedPort port;
  std::vector<Access> accesses;
};

TEST_F(Sampler, KeyWaitingReturnsWithoutReading) {
  pc::push_key('x');
  poll_state.quiet_count = 7;
  poll_port(10);
  EXPECT_TRUE(accesses.empty());
  EXPECT_EQ(poll_state.quiet_count, 7);
  EXPECT_TRUE(pc::key_waiting());  // not consumed
}

TEST_F(Sampler, QuietLimit) {
  struct Case {
    int16_t time_display;
    size_t reads;
  };
  for (Case c : {Case{1, 11}, Case{0, 1}, Case{-5, 1}, Case{300, 3001}, Case{3277, 1},
                 Case{6553, 1}, Case{6554, 5}}) {
    SCOPED_TRACE(c.time_display);
    EXPECT_EQ(poll({0}, c.time_display), c.reads);
    EXPECT_EQ(poll_state.quiet_count, 0);
    EXPECT_EQ(poll({0}, c.time_display), c.reads);  // counts from 0 again
  }
}

TEST_F(Sampler, PollReadsOnlyTheDataRegisterOncePerPass) {
  poll({0x01, 0x03, 0x03}, 1);
  ASSERT_EQ(accesses.size(), port.reads);
  for (const Access& a : accesses) EXPECT_EQ(a, (Access{kBase, false, a.value}));
}

TEST_F(Sampler, KeyDuringPollingKeepsQuietCount) {
  port.key_after = 3;
  EXPECT_EQ(poll({0}, 1), 3u);
  EXPECT_EQ(poll_state.quiet_count, 3);
  pc::keyboard_clear();
  port.key_after = 0;
  EXPECT_EQ(poll({0}, 1), 8u);  // 11 in all
}

TEST_F(Sampler, BitsSixAndSevenAloneChangeNoAxis) {
  poll_state.quiet_count = 4;
  port.key_after = 1;
  poll({0xC0}, 10);
  EXPECT_EQ(poll_state.last_byte, 0xC0);
  EXPECT_EQ(poll_state.port_changed, 1);
  EXPECT_EQ(poll_state.quiet_count, 0);
  for (AxisCounter* c : {&counter_X, &counter_Y, &counter_Z}) {
    EXPECT_EQ(c->changed, 0);
    EXPECT_EQ(c->errors, 0);
  }
}

TEST_F(Sampler, OnlyTheChangedAxisIsDecoded) {
  poll({0x04});  // Y's first bit: phase 1 against a history of zeros
  EXPECT_EQ(counter_Y.changed, 1);
  EXPECT_EQ(counter_Y.phase, 1);
  EXPECT_EQ(counter_Y.errors, 1);  // rejected, still marked changed
  EXPECT_EQ(counter_X.changed + counter_Z.changed, 0);
  EXPECT_EQ(counter_X.errors + counter_Z.errors, 0);
  EXPECT_EQ(poll_state.seen_phase_Y, 1);
}

TEST_F(Sampler, DirectionOneSwapsTheBits) {
  struct Case {
    int16_t direction;
    uint8_t byte;
    int16_t x, y, z;
  };
  for (Case c : {Case{0, 0x01, 1, 0, 0}, Case{1, 0x01, 2, 0, 0}, Case{7, 0x01, 1, 0, 0},
                 Case{1, 0x16, 1, 1, 2}, Case{0, 0x16, 2, 1, 2}}) {
    SetUp();
    counter_X.direction = c.direction;
    counter_Y.direction = 0;
    counter_Z.direction = 1;
    poll({c.byte});
    EXPECT_EQ(poll_state.seen_phase_X, c.x) << int(c.direction) << " " << int(c.byte);
    EXPECT_EQ(poll_state.seen_phase_Y, c.y);
    EXPECT_EQ(poll_state.seen_phase_Z, c.z);
    TearDown();
  }
}

// Bytes for X moving through the forward cycle 0, 2, 3, 1 from phase 0.
std::vector<uint8_t> forward_x(int steps, int start = 0) {
  static constexpr uint8_t kCycle[4] = {0, 2, 3, 1};
  std::vector<uint8_t> bytes;
  for (int i = 1; i <= steps; ++i) bytes.push_back(kCycle[(start + i) % 4]);
  return bytes;
}

TEST_F(Sampler, CountsOnceTheEncoderHasLeftRest) {
  unit_X = 0.5L;
  poll(forward_x(10), 1);
  EXPECT_EQ(counter_X.errors, 2);  // the first two samples from rest
  EXPECT_EQ(encoder_X, 4.0L);
  EXPECT_EQ(counter_X.changed, 1);
}

// Encoders moving at one rate change their lines at the same instant: every
// byte read then changes all three phases at once, and each axis must count
// as if it moved alone. Each row gives every axis's direction (+1, -1) per
// stretch of steps; the first two samples from rest are rejected.
TEST_F(Sampler, AxesSteppingTogetherCountAsAlone) {
  struct Row {
    const char* name;
    std::vector<std::array<int, 3>> stretches;  // per stretch: X, Y, Z direction
    int steps_per_stretch;
  };
  const Row rows[] = {
      {"all forward", {{1, 1, 1}}, 40},
      {"mixed directions", {{1, -1, 1}}, 40},
      {"all reversing", {{1, 1, -1}, {-1, -1, 1}, {1, 1, -1}}, 12},
  };
  static constexpr uint8_t kCycle[4] = {0, 2, 3, 1};
  for (const Row& row : rows) {
    SetUp();
    unit_X = unit_Y = unit_Z = 1;
    std::array<int, 3> place{}, expected{};
    std::vector<uint8_t> bytes;
    bool from_rest = true;
    for (const auto& dirs : row.stretches) {
      for (int i = 0; i < row.steps_per_stretch; ++i) {
        uint8_t byte = 0;
        for (int a = 0; a < 3; ++a) {
          place[a] = (place[a] + dirs[a] + 4) % 4;
          byte = uint8_t(byte | kCycle[place[a]] << (2 * a));
          if (!(from_rest && i < 2)) expected[a] += dirs[a];
        }
        bytes.push_back(byte);
      }
      from_rest = false;
    }
    poll(bytes, 1);
    const long double counted[3] = {encoder_X, encoder_Y, encoder_Z};
    const int32_t errors[3] = {counter_X.errors, counter_Y.errors, counter_Z.errors};
    for (int a = 0; a < 3; ++a) {
      EXPECT_EQ(counted[a], expected[a]) << row.name << ", axis " << a + 1;
      EXPECT_EQ(errors[a], 2) << row.name << ", axis " << a + 1;
    }
    TearDown();
  }
}

TEST_F(Sampler, RotaryStepsFollowAChangedPass) {
  rotary_X = 1;
  counts_360_X = 2;
  unit_X = 1;
  counter_X.phase = 0, counter_X.lastphase = 1, counter_X.lastlastphase = 3;
  poll({2, 3});  // +1, +1: reaches 2, wrapped at the next pass
  EXPECT_EQ(encoder_X, 0);
  EXPECT_EQ(revolutions_X, 1);

  encoder_X = 5;  // no changed read: no rotary step
  poll({3}, 1);
  EXPECT_EQ(encoder_X, 5);

  for (int16_t not_on : {0, 2}) {
    rotary_X = not_on;
    poll({1, 0});  // changed reads, but this axis is not rotary
    EXPECT_EQ(revolutions_X, 1);
  }
}

TEST_F(Sampler, InterruptRegisterAccessesInOrder) {
  port.script = {0x01};
  port.control = 0x10;  // as installation leaves it
  port_interrupt();
  port_interrupt();
  port_interrupt();
  const std::vector<Access> want = {
      {kBase, false, 0x01}, {kBase + 2, false, 0x10}, {kBase + 2, true, 0x11}, {0x20, true, 0x20},
      {kBase, false, 0x01}, {kBase + 2, false, 0x11}, {kBase + 2, true, 0x10}, {0x20, true, 0x20},
      {kBase, false, 0x01}, {kBase + 2, false, 0x10}, {kBase + 2, true, 0x11}, {0x20, true, 0x20},
  };
  EXPECT_EQ(accesses, want);
  EXPECT_EQ(counter_X.errors, 1);  // only the first read changed the byte
  EXPECT_EQ(irq_state.last_byte, 0x01);
  EXPECT_EQ(poll_state.last_byte, 0);
}

TEST_F(Sampler, InterruptCountsAndWrapsOnEveryInterrupt) {
  rotary_X = 1;
  counts_360_X = 720;
  unit_X = 1;
  encoder_X = 719;
  counter_X.phase = 0, counter_X.lastphase = 1, counter_X.lastlastphase = 3;
  port.script = {0x02};
  port_interrupt();  // 719 + 1 = 720, wrapped only at the next interrupt
  EXPECT_EQ(encoder_X, 720);
  port_interrupt();  // byte unchanged; the rotary step still runs
  EXPECT_EQ(encoder_X, 0);
  EXPECT_EQ(revolutions_X, 1);
  EXPECT_EQ(counter_X.errors, 0);
}

TEST_F(Sampler, SamplersKeepTheirOwnState) {
  poll({0x03}, 0);  // X at phase 3 (rejected from rest)
  EXPECT_EQ(counter_X.errors, 1);
  port.script = {0x03};
  port_interrupt();  // the handler last saw phase 0: handed over, rejected
  EXPECT_EQ(counter_X.errors, 2);
  EXPECT_EQ(irq_state.seen_phase_X, 3);
}

TEST_F(Sampler, DirectionFlipRecodesHistory) {
  unit_X = 1;
  std::vector<uint8_t> bytes = forward_x(9);  // ends at byte 0x02: phase 2
  poll(bytes);
  ASSERT_EQ(encoder_X, 7);
  EXPECT_EQ(flip_direction(1, 1, true), 1);
  EXPECT_EQ(encoder_X, -7);
  EXPECT_EQ(counter_X.phase, 1);  // same lines, the other bit order
  EXPECT_EQ(poll_state.seen_phase_X, 1);

  poll({uint8_t(bytes.back() | 0x04)});  // Y moves, X rests: X untouched
  EXPECT_EQ(counter_X.errors, 2);
  std::vector<uint8_t> more = forward_x(3, 9 % 4);  // the same turning on
  for (uint8_t& b : more) b |= 0x04;
  poll(more);
  EXPECT_EQ(encoder_X, -10);  // now counted the other way
  EXPECT_EQ(counter_X.errors, 2);

  flip_direction(1, 7, false);  // 7 forms phases as 0 does
  EXPECT_EQ(counter_X.direction, 7);
  EXPECT_EQ(encoder_X, -10);
  flip_direction(1, 0, false);  // same bit order: history stays
  poll(forward_x(2, 12 % 4));
  EXPECT_EQ(encoder_X, -8);
  EXPECT_EQ(counter_X.errors, 2);
}

TEST_F(Sampler, TakeChangedCopiesAndClears) {
  encoder_Z = 2.5L;
  counter_Z.changed = 1;
  long double p = 0;
  EXPECT_TRUE(take_changed(3, p));
  EXPECT_EQ(p, 2.5L);
  EXPECT_EQ(counter_Z.changed, 0);
  EXPECT_FALSE(take_changed(3, p));
  counter_Z.errors = 12;
  counter_Z.error_flag = 1;
  int32_t errors = 0;
  EXPECT_TRUE(take_error_flag(3, errors));
  EXPECT_EQ(errors, 12);
  EXPECT_EQ(counter_Z.error_flag, 0);
}

}  // namespace

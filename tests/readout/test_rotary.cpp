#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "readout/acquire/axis_ops.h"
#include "readout/acquire/rotary.h"
#include "readout/acquire/sampler.h"
#include "readout/state/state.h"

namespace {

struct StepCase {
  const char* name;
  int32_t counts;
  int16_t lastlastpos, lastpos;
  long double position;
  long double position_after;
  int16_t revolutions_change;
  int16_t lastpos_after;
};

class RotaryStep : public ::testing::TestWithParam<StepCase> {
 protected:
  void SetUp() override { set_defaults(); }
};

TEST_P(RotaryStep, WrapsAndCounts) {
  const StepCase& c = GetParam();
  SamplerState state{};
  state.lastlastpos_X = c.lastlastpos;
  state.lastpos_X = c.lastpos;
  counts_360_X = c.counts;
  encoder_X = c.position;
  revolutions_X = 10;
  rotary_step(1, state);
  EXPECT_EQ(encoder_X, c.position_after);
  EXPECT_EQ(revolutions_X, 10 + c.revolutions_change);
  EXPECT_EQ(state.lastpos_X, c.lastpos_after);
  EXPECT_EQ(state.lastlastpos_X, c.lastpos);
}

INSTANTIATE_TEST_SUITE_P(
    Rotary, RotaryStep,
    ::testing::Values(
        StepCase{"ReachingNWrapsUp", 720, 718, 719, 720, 0, +1, 0},
        StepCase{"BeyondNWrapsUp", 720, 0, 0, 725.5L, 0, +1, 0},
        StepCase{"MinusOneWrapsDown", 720, 1, 0, -1, 719, 0, 719},
        StepCase{"MinusHalfStays", 720, 1, 0, -0.5L, -0.5L, 0, 0},
        StepCase{"DescentTwoOneZero", 720, 2, 1, 0, 0, -1, 0},
        StepCase{"DescentAfterStandingAtOne", 720, 1, 1, 0, 0, 0, 0},
        StepCase{"JustBelowN", 720, 0, 0, 719.75L, 719.75L, 0, 719},
        // The descent test sees the position before either wrap.
        StepCase{"WrapUpAfterTwoOne", 720, 2, 1, 720, 0, +1, 0},
        StepCase{"WrapDownToZeroAfterTwoOne", 1, 2, 1, -1, 0, 0, 0},
        StepCase{"OneCountPerTurn", 1, 0, 0, 1, 0, +1, 0},
        // Fewer than one count per turn: nothing to wrap to, left alone.
        StepCase{"ZeroCountsLeavesPosition", 0, 0, 0, 5, 5, 0, 5},
        StepCase{"NegativeCountsLeavePosition", -5, 2, 1, 0, 0, 0, 0},
        // Low 16 bits of the truncated position.
        StepCase{"LargePositionLow16Bits", 100000, 0, 0, 70000.7L, 70000.7L, 0, 4464},
        StepCase{"NegativeLow16Bits", 0, 0, 0, -70000.7L, -70000.7L, 0, -4464},
        StepCase{"HugePosition", 0, 0, 0, 1e30L, 1e30L, 0, 0}),
    [](const auto& p) { return std::string(p.param.name); });

class Rotary : public ::testing::Test {
 protected:
  void SetUp() override { set_defaults(); }
  // Positions the decoder leaves before each rotary step; answers the
  // revolution count at the end.
  int16_t run(const std::vector<long double>& positions) {
    for (long double p : positions) {
      encoder_X = p;
      rotary_step(1, state);
    }
    return revolutions_X;
  }
  SamplerState state{};
};

TEST_F(Rotary, Sequences) {
  EXPECT_EQ(run({3, 2, 1, 0}), -1);
  revolutions_X = 0;
  EXPECT_EQ(run({0, 1, 0}), 0);  // jitter: before 1 came 0, not 2
  revolutions_X = 0;
  EXPECT_EQ(run({1, 0, -1, 720}), 1);  // down past 0 (719), up again
  EXPECT_EQ(encoder_X, 0);
}

TEST_F(Rotary, RevolutionsWrapIn16Bits) {
  revolutions_X = INT16_MAX;
  run({720});
  EXPECT_EQ(revolutions_X, INT16_MIN);
}

TEST_F(Rotary, EachAxisUsesItsOwnItems) {
  counts_360_Y = 100;
  counts_360_Z = 50;
  encoder_Y = 100;
  encoder_Z = -1;
  rotary_step(2, state);
  rotary_step(3, state);
  EXPECT_EQ(encoder_Y, 0);
  EXPECT_EQ(revolutions_Y, 1);
  EXPECT_EQ(encoder_Z, 49);
  EXPECT_EQ(state.lastpos_Z, 49);
  EXPECT_EQ(state.lastpos_X, 0);
  rotary_step(4, state);  // no such axis
  rotary_step(0, state);
  EXPECT_EQ(revolutions_X + revolutions_Z, 0);
}

TEST_F(Rotary, PositionSetByHandIsNoMove) {
  // Both samplers last recorded 2, then 1: arriving at 0 by a move would
  // count a revolution down; a zero or preset from the main flow must not.
  struct Case {
    long double value;
    int16_t recorded;
  };
  for (Case c : {Case{0, 0}, Case{300.7L, 300}, Case{-70000.7L, -4464}}) {
    SCOPED_TRACE(double(c.value));
    encoder_X = 1;
    revolutions_X = 4;
    for (SamplerState* s : {&poll_state, &irq_state}) {
      s->lastlastpos_X = 2;
      s->lastpos_X = 1;
      s->lastlastpos_Y = 2;
      s->lastpos_Y = 1;
    }
    EXPECT_EQ(set_position(1, c.value), 1);
    for (SamplerState* s : {&poll_state, &irq_state}) {
      EXPECT_EQ(s->lastpos_X, c.recorded);
      EXPECT_EQ(s->lastlastpos_X, c.recorded);
      EXPECT_EQ(s->lastpos_Y, 1);  // another axis's history stays
      EXPECT_EQ(s->lastlastpos_Y, 2);
    }
    if (c.value == 0) {
      rotary_step(1, poll_state);
      rotary_step(1, irq_state);
      EXPECT_EQ(revolutions_X, 4);
    }
  }
}

}  // namespace

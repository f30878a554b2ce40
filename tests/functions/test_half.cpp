#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "readout_fixture.h"

namespace {

// Sent after a 0: the two codes together make one extended key.
constexpr int kF4 = 62;

struct HalfCase {
  const char* name;
  std::vector<int> codes;
  int16_t mode;
  int16_t backlash;
  long double position;   // X's
  long double reference;  // the set's, for X
  const char* shown;
  long double position_after;
  long double reference_after;
};
void PrintTo(const HalfCase& c, std::ostream* os) { *os << c.name; }

class Half : public FunctionTest, public ::testing::WithParamInterface<HalfCase> {};

// Touching off both sides and halving: the reading is halved in the set
// shown, the error count kept.
TEST_P(Half, HalvesTheReading) {
  const HalfCase& c = GetParam();
  mode = c.mode;
  // Mode n keeps its references in row n - 1, so mode 0 has no row and must not be used as an
  // index.
  if (c.mode > 0) mode_zero[c.mode - 1][0] = c.reference;
  unit_X = 0.001L;
  backlash_X.on = c.backlash;
  encoder_X = c.position;
  encoder_Y = 3.0L;
  counter_X.errors = 7;
  // A compensation that has settled where the axis stands.
  lash_history_X = BacklashHistory{c.position, c.position, c.position, c.position};
  backlash_X.value = c.position;
  enter();
  keys(c.codes);
  EXPECT_EQ(value(1), field(c.shown));
  EXPECT_EQ(encoder_X, c.position_after);
  if (c.mode > 0) {
    EXPECT_EQ(mode_zero[c.mode - 1][0], c.reference_after);
  }
  // Half of X must leave Y's reading alone.
  EXPECT_EQ(value(2), field("3.0000"));
  EXPECT_EQ(counter_X.errors, 7);
  EXPECT_EQ(pc::screen_text(10, 35, 2), "E7");
  EXPECT_EQ(backlash_X.tension, 0);
  // The prompt's row has to be blank again, after a cancelled half as well.
  EXPECT_EQ(pc::screen_row(18), std::string(40, ' '));
}

// ModeB reads 10 - 4 = 6; half is 3, so the reference becomes 10 - 3 = 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, Half,
    ::testing::Values(HalfCase{"Master", {0, kF4, 'x'}, 0, 0, 12.5L, 0, "6.2500", 6.25L, 0},
                      HalfCase{"MasterNegative", {'>', 'x'}, 0, 0, -3.0L, 0, "-1.5000", -1.5L, 0},
                      HalfCase{"MasterBacklash", {0, kF4, 'x'}, 0, 1, 8.0L, 0, "4.0000", 4.0L, 0},
                      HalfCase{"ModeB", {0, kF4, 'x'}, 2, 0, 10.0L, 4.0L, "3.0000", 10.0L, 7.0L},
                      HalfCase{"ModeBNegative", {'>', 'x'}, 2, 0, 1.0L, 4.0L, "-1.5000", 1.0L, 2.5L},
                      HalfCase{"ModeBBacklash", {0, kF4, 'x'}, 2, 1, -6.0L, 2.0L, "-4.0000", -6.0L, -2.0L},
                      HalfCase{"OtherKeyCancels", {0, kF4, 'q'}, 0, 0, 12.5L, 0, "12.5000", 12.5L, 0},
                      HalfCase{"ExtendedKeyCancels", {0, kF4, 0, 59}, 2, 0, 10.0L, 4.0L, "6.0000", 10.0L, 4.0L}),
    [](const auto& p) { return std::string(p.param.name); });

// Half of an odd count is rounded to a whole count, half a count away from
// zero, so that the centre reads 0 where the axis can stand: moving
// `to_centre` counts toward it after the half reads 0.
struct RoundCase {
  const char* name;
  int counts;           // from the set's zero, at 0.0001 a count
  int16_t mode;         // the set's reference stands 2 counts up
  long double tool;     // X offset of tool 1, in counts (0: no tool),
                        // taken off the reading
  const char* shown;    // after the half
  int to_centre;        // counts from there to the centre
};
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class HalfRoundsToACount : public FunctionTest, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(HalfRoundsToACount, AndTheCentreReadsZero) {
  const RoundCase& c = GetParam();
  constexpr long double unit = 0.0001L;
  unit_X = unit;
  counter_X.decimals = 6;  // a count and its fractions seen
  mode = c.mode;
  const long double reference = c.mode > 0 ? 2 * unit : 0;
  if (c.mode > 0) mode_zero[c.mode - 1][0] = reference;
  if (c.tool != 0) {
    tools[1].x_offset = c.tool * unit;
    active_tool = 1;
  }
  encoder_X = c.counts * unit + reference;
  backlash_X.value = encoder_X;
  enter();
  keys({0, kF4, 'x'});
  EXPECT_EQ(value(1), field(c.shown));
  encoder_X -= c.to_centre * unit;
  counter_X.changed = 1;
  ASSERT_TRUE(readout_pass());
  EXPECT_EQ(value(1), field("0.000000"));
  // One count on, either way, reads one count.
  encoder_X += unit;
  counter_X.changed = 1;
  ASSERT_TRUE(readout_pass());
  EXPECT_EQ(value(1), field("0.000100"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalfRoundsToACount,
    ::testing::Values(RoundCase{"ThreeCounts", 3, 0, 0, "0.000100", 1},
                      RoundCase{"MinusThreeCounts", -3, 0, 0, "-0.000100", -1},
                      RoundCase{"FourCounts", 4, 0, 0, "0.000200", 2},
                      RoundCase{"OneCount", 1, 0, 0, "0.000000", 0},
                      RoundCase{"MinusOneCount", -1, 0, 0, "0.000000", 0},
                      RoundCase{"ModeBFiveCounts", 5, 2, 0, "0.000200", 2},
                      RoundCase{"ModeBMinusFiveCounts", -5, 2, 0, "-0.000200", -2},
                      // 3.5 counts from the tool's zero: 2 counts are left.
                      RoundCase{"ToolBetweenCounts", 4, 0, 0.5L, "0.000200", 2}),
    [](const auto& p) { return std::string(p.param.name); });

// In Master Mode the half is a preset: the compensation restarts its history
// at the new position.
TEST_F(FunctionTest, HalfInMasterModeIsAPreset) {
  encoder_X = 2.0L;
  backlash_X.value = 2.0L;
  enter();
  pc::push_keys({0, kF4, 'x'});
  readout_pass();
  EXPECT_EQ(lash_preset_X, 1);
  EXPECT_EQ(backlash_X.value, 1.0L);
}

TEST_F(FunctionTest, HalfAsksWhichAxis) {
  enter();
  pc::push_keys({0, kF4});
  // No answer is queued, so the exception shows that the prompt is waiting for a key.
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(18, 1, 29), "Half of which axis? X, Y or Z");
  EXPECT_EQ(pc::screen_attr(18, 1), 0x0E);
  EXPECT_EQ(pc::cursor_row(), 18);
}

TEST_F(FunctionTest, HalfRefusesARotaryAxis) {
  rotary_Z = 1;
  encoder_Z = 100.0L;
  enter();
  keys({0, kF4, 'z'});
  EXPECT_EQ(encoder_Z, 100.0L);
  EXPECT_EQ(pc::screen_text(18, 11, 20), "Not on a rotary axis");
  EXPECT_EQ(pc::screen_attr(18, 11), 0x0E);
}

}  // namespace

/*
 * Feeds scripted encoder positions to the backlash routines and checks both the answers and the
 * global state they leave. A position goes in with the lash width, and the answer is either a
 * value to show or the hold mark. The last three positions, the turning point and the side survive
 * between calls, so each expected list depends on the calls before it. A second fixture turns on
 * the debug panel and reads the routine's working values back from the screen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "readout/acquire/backlash.h"
#include "readout/state/state.h"
#include "screen_fixture.h"

namespace {

// This answer means that the shown value must stay as it is, so it must not be stored as a
// position.
constexpr long double kHold = 999.0L;

class LashCompensation : public ::testing::Test {
 protected:
  void SetUp() override {
    set_defaults();
    unit_X = 1.0L;
  }
  // One readout call after each move; a non-hold answer becomes the shown
  // value, as the readout stores it.
  std::vector<long double> calls(const std::vector<long double>& positions, long double lash) {
    // Storing each answer in backlash_X.value matters because some later calls answer that shown
    // value. The moves must run in order, as each call shifts the position history.
    std::vector<long double> answers;
    for (long double e : positions) {
      encoder_X = e;
      const long double a = compensate_backlash_X(lash, e);
      if (a != kHold) backlash_X.value = a;
      answers.push_back(a);
    }
    return answers;
  }
  using V = std::vector<long double>;
};

// With tension 0, falling positions come out raw and rising ones come out reduced by the lash. The
// four lists form one continuous run, up to 10, down to 0 and up again.
TEST_F(LashCompensation, WorkedExampleTensionLeft) {
  // The first 0 is the value already shown. Within 3 of point 0 the answer stays 0, and from there
  // it is position minus lash: 4 - 3 = 1, up to 10 - 3 = 7.
  EXPECT_EQ(calls({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3), (V{0, 0, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(calls({9}, 3), V{kHold});
  // The turning point is the first position after the reversal, 9, and not the peak of 10.
  EXPECT_EQ(lash_history_X.changed_direction_point, 9);
  EXPECT_EQ(backlash_X.rightleft, 0);
  // At 8 the shown 7 is repeated. At 7 the answer is the point less the lash, 9 - 3 = 6, and from
  // 6 on the move has taken up the 3 units and is answered raw.
  EXPECT_EQ(calls({8, 7, 6, 5, 4, 3, 2, 1, 0}, 3), (V{7, 6, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(calls({1}, 3), V{kHold});
  EXPECT_EQ(lash_history_X.changed_direction_point, 1);
  EXPECT_EQ(backlash_X.rightleft, 1);
  // Rising again from point 1, the answer rests at 1 until 4 - 3 = 1, then follows with 5 - 3 = 2.
  EXPECT_EQ(calls({2, 3, 4, 5}, 3), (V{1, 1, 1, 2}));
}

// Tension 1 swaps the roles. Rising positions are raw once past the slack and held at 0 + 3 = 3
// before it; falling ones are held at point 9, then get the lash added, as in 6 + 3 = 9.
TEST_F(LashCompensation, WorkedExampleTensionRight) {
  backlash_X.tension = 1;
  EXPECT_EQ(calls({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3), (V{0, 3, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(calls({9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 3), (V{kHold, 10, 9, 9, 8, 7, 6, 5, 4, 3}));
}

// Turning back at 2 is less than 3 away from point 0, so the slack was not taken up and the old
// point still holds.
TEST_F(LashCompensation, ReversalInsideTheSlackKeepsPointAndSide) {
  EXPECT_EQ(calls({1, 2, 1}, 3), (V{0, 0, kHold}));
  EXPECT_EQ(lash_history_X.changed_direction_point, 0);
  EXPECT_EQ(backlash_X.rightleft, 1);
}

// Even without lash the two directions settle differently. After the turn at 3, position 2 still
// answers the shown 4, while after the upward turn at 2, position 3 is followed at once.
TEST_F(LashCompensation, NoLashFollowsEveryStep) {
  EXPECT_EQ(calls({1, 2, 3, 4, 3, 2, 1, 2, 3}, 0), (V{0, 2, 3, 4, kHold, 4, 1, kHold, 3}));
}

// An unmoved encoder still shifts the history, so the oldest entry, 3, drops out and 5 now stands
// twice.
TEST_F(LashCompensation, StandstillAnswersShownValueAndShifts) {
  lash_history_X = {5, 4, 3, 0};
  backlash_X.value = 1.5L;
  EXPECT_EQ(compensate_backlash_X(3, 5), 1.5L);
  EXPECT_EQ(lash_history_X.lasttime, 5);
  EXPECT_EQ(lash_history_X.lastlasttime, 5);
  EXPECT_EQ(lash_history_X.lastlastlasttime, 4);
}

// From three equal entries, a rise answers the shown value once before following, but a fall does
// so twice: 4 and 3 both give 7, and 2 is the first raw answer.
TEST_F(LashCompensation, FromSettledHistory) {
  lash_history_X = {5, 5, 5, 0};
  backlash_X.rightleft = 0;  // far enough above the point at once
  backlash_X.value = 2;
  EXPECT_EQ(calls({6, 7, 8}, 1), (V{2, 6, 7}));
  lash_history_X = {5, 5, 5, 9};
  backlash_X.rightleft = 1;
  EXPECT_EQ(calls({4, 3, 2, 1}, 1), (V{7, 7, 2, 1}));
}

// A zero request overrides the position passed in, drops the old history and is cleared by the
// call that serves it.
TEST_F(LashCompensation, ZeroRequest) {
  lash_history_X = {7, 6, 3, 4};
  lash_zeroed_X = 1;
  EXPECT_EQ(calls({5}, 3), V{0});  // a falling step held at point 0
  EXPECT_EQ(lash_zeroed_X, 0);
  // The hold at 1 leaves the point at 0, so 2 and 3 still answer 0 and the count starts at 4 - 3 =
  // 1.
  EXPECT_EQ(calls({1, 2, 3, 4, 5}, 3), (V{kHold, 0, 0, 1, 2}));

  lash_history_X = {7, 6, 3, 4};
  lash_zeroed_X = 1;
  calls({5}, 3);
  EXPECT_EQ(calls({-1, -2}, 3), (V{-1, -2}));  // down from the zero: raw at once
}

TEST_F(LashCompensation, ZeroRequestTensionRight) {
  backlash_X.tension = 1;
  lash_history_X = {7, 6, 3, 4};
  lash_zeroed_X = 1;
  compensate_backlash_X(3, 5);
  // The rebuilt history climbs -2, -1, 0, so the zero counts as reached from below, the opposite
  // of tension 0.
  EXPECT_EQ(lash_history_X.lasttime, 0);  // shifted in: E taken as 0
  EXPECT_EQ(lash_history_X.lastlasttime, -1);
  EXPECT_EQ(lash_history_X.lastlastlasttime, -2);
  EXPECT_EQ(backlash_X.rightleft, 0);
}

// A preset answers encoder_X and not the argument, here 99, and places the point there. The two
// newest entries are set one and two units to the side given by the tension. The oldest entry
// keeps its 3, since this path does not shift the history.
TEST_F(LashCompensation, PresetRequestAnswersStoredPosition) {
  for (int16_t tension : {0, 1}) {
    set_defaults();
    unit_X = 0.5L;
    backlash_X.tension = tension;
    lash_history_X = {1, 2, 3, 4};
    encoder_X = 12.345L;
    lash_preset_X = 1;
    counter_X.changed = 0;
    EXPECT_EQ(compensate_backlash_X(3, 99), 12.345L);
    EXPECT_EQ(counter_X.changed, 1);
    EXPECT_EQ(lash_preset_X, 0);
    EXPECT_EQ(lash_history_X.changed_direction_point, 12.345L);
    const long double side = tension == 0 ? 1 : -1;
    EXPECT_EQ(lash_history_X.lasttime, 12.345L + side * 0.5L);
    EXPECT_EQ(lash_history_X.lastlasttime, 12.345L + side * 1.0L);
    EXPECT_EQ(lash_history_X.lastlastlasttime, 3);
    EXPECT_EQ(backlash_X.rightleft, tension == 0 ? 1 : 0);
  }
}

// The history {5, 6, 7} with point 2 is negated to {-5, -6, -7} with point -2, then shifted by
// this call's own -7.
TEST_F(LashCompensation, DirectionFlip) {
  // E equals the negated lastlastlasttime: the negated history stays.
  lash_history_X = {5, 6, 7, 2};
  backlash_X.direction_flipped = 1;
  compensate_backlash_X(100, -7);  // inside the slack: the point stays
  EXPECT_EQ(backlash_X.direction_flipped, 0);
  EXPECT_EQ(backlash_X.rightleft, 0);
  EXPECT_EQ(lash_history_X.changed_direction_point, -2);
  EXPECT_EQ(lash_history_X.lastlastlasttime, -6);
  EXPECT_EQ(lash_history_X.lastlasttime, -5);
  EXPECT_EQ(lash_history_X.lasttime, -7);

  // Otherwise rebuilt three units to one side of E.
  struct Case {
    long double e, lasttime, lastlasttime, lastlastlasttime;
  };
  // Position 0 lies above the whole negated history and gets entries below it, while -20 lies
  // below it and gets entries above. The oldest rebuilt entry is shifted out by the same call and
  // so is not compared.
  for (Case c : {Case{0, -1, -2, -3}, Case{-20, -19, -18, -17}}) {
    set_defaults();
    unit_X = 1;
    lash_history_X = {5, 6, 7, 2};
    backlash_X.direction_flipped = 1;
    backlash_X.rightleft = 0;
    compensate_backlash_X(3, c.e);  // rebuilt, then shifted once
    EXPECT_EQ(lash_history_X.lastlastlasttime, c.lastlasttime);
    EXPECT_EQ(lash_history_X.lastlasttime, c.lasttime);
    EXPECT_EQ(lash_history_X.lasttime, c.e);
  }
}

TEST_F(LashCompensation, AxesKeepTheirOwnHistory) {
  unit_Y = unit_Z = 1;
  for (long double e : {1, 2, 3, 4}) {
    const long double y = compensate_backlash_Y(1, e);
    if (y != kHold) backlash_Y.value = y;
  }
  EXPECT_EQ(backlash_Y.value, 3);
  EXPECT_EQ(lash_history_Y.lasttime, 4);
  EXPECT_EQ(lash_history_X.lasttime, 0);
  EXPECT_EQ(lash_history_Z.lasttime, 0);
  lash_zeroed_Z = 1;
  EXPECT_EQ(compensate_backlash_Z(1, 8), 0);
  EXPECT_EQ(lash_zeroed_Z, 0);
  EXPECT_EQ(lash_zeroed_X, 0);
}

// Each ordered or equality comparison with a NaN is false, so no direction is found and the shown
// value is returned.
TEST_F(LashCompensation, PositionsThatCompareWithNothing) {
  backlash_X.value = 4;
  EXPECT_EQ(compensate_backlash_X(3, __builtin_nanl("")), 4);
}

}  // namespace

namespace {

class LashPanel : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    unit_X = 1;
    pc::set_video_mode(pc::VideoMode::text40);
  }
  void TearDown() override {
    pc::screen_reset();
    ScreenTest::TearDown();
  }
  static std::string row(int r) {
    std::string s = pc::screen_row(r);
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
};

// The panel shows the history as it was before this call's shift: lasttime is still 4 while the
// encoder is at 5.25, and dif is 5.25 - 1 = 4.25.
TEST_F(LashPanel, RowsFifteenToTwentyThree) {
  debug_panel = 1;
  lash_history_X = {4, 3, 2, 1};
  backlash_X.tension = 1;
  compensate_backlash_X(0.5L, 5.25L);
  const std::vector<std::string> want = {
      "dif 4.25", "far_enough 1", "backlash_X.rightleft 1", "encoder 5.25", "lasttime 4",
      "lastlasttime 3", "changed_direction_point 1", "backlash_X.tension 1",
      "lastlastlasttime2"};
  EXPECT_EQ(row(14), "");
  for (int r = 15; r <= 23; ++r) EXPECT_EQ(row(r), want[r - 15]) << "row " << r;
  EXPECT_EQ(row(24), "");

  // Nothing is cleared first: a shorter value leaves the end of a longer one.
  lash_zeroed_X = 1;
  // Writing "dif 0" over "dif 4.25" leaves ".25" behind, which is why the row reads 0.25.
  compensate_backlash_X(0.5L, 7);
  EXPECT_EQ(row(15), "dif 0.25");
  EXPECT_EQ(row(18), "encoder 0.25");  // E taken as 0 after the zero request
}

TEST_F(LashPanel, OnlyTheXRoutineDrawsAndOnlyWhenOn) {
  compensate_backlash_X(1, 2);
  debug_panel = 1;
  compensate_backlash_Y(1, 2);
  compensate_backlash_Z(1, 2);
  for (int r = 14; r <= 24; ++r) EXPECT_EQ(row(r), "") << "row " << r;
}

}  // namespace

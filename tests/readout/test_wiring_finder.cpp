// The wiring guide's steps on looks made by hand: a pair found and checked
// with the probe, a joined pair refused, a third line too busy, the
// direction told, Esc skipping, and the offer (or why there is none).
#include <gtest/gtest.h>

#include <string>

#include "readout/display/wiring_finder.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

// Builds one look by chained calls. Each Looks{} starts from zero, so counts not named are zero,
// and the numbers are running totals rather than what was added since the last look.
struct Looks {
  LineSnapshot s{};
  Looks& at(uint64_t ms) {
    s.at_ns = ms * kMs;
    return *this;
  }
  Looks& edges(int bit, uint64_t n) {
    s.counts.line[bit].edges = n;
    return *this;
  }
  Looks& probe(uint64_t changes, uint64_t jumps, int64_t net) {
    s.counts.probe.changes = changes;
    s.counts.probe.jumps = jumps;
    s.counts.probe.net = net;
    return *this;
  }
};

// 0 is a direction as set, 1 a reversed one.
constexpr int16_t kUsualDirections[3] = {0, 0, 0};

class Finder : public ::testing::Test {
 protected:
  // The look at 1 ms, with zero counts, is the starting point.
  void SetUp() override { finder_start(f, Looks{}.at(1).s); }
  // Taking the array by reference keeps its length of 3 in the type, so a shorter one does not
  // compile.
  ProbeRequest look(const Looks& l, const int16_t (&directions)[3] = kUsualDirections) {
    return finder_look(f, l.s, directions);
  }
  // X found on D2, D3 (pins 4, 5) and its direction told by `net`.
  void find_x_on_2_3(int64_t net) {
    const ProbeRequest set = look(Looks{}.at(100).edges(2, 40).edges(3, 38).edges(0, 2));
    ASSERT_TRUE(set.change);
    EXPECT_EQ(set.first, 2);
    EXPECT_EQ(set.second, 3);
    // Ten changes on the probe leave the step at move; the 20 in the next look, one of them a
    // jump, are enough to accept the pair.
    EXPECT_FALSE(look(Looks{}.at(200).edges(2, 50).edges(3, 48).probe(10, 0, 0)).change);
    EXPECT_EQ(f.step, FinderStep::move);
    look(Looks{}.at(300).edges(2, 60).edges(3, 58).probe(20, 1, 2));
    ASSERT_EQ(f.step, FinderStep::direction);
    EXPECT_EQ(finder_prompt(f), "Found X   (Esc skips its direction)");
    // The change from 20 to 22 restarts the wait for rest, so it runs from 500 ms: 400 ms is too
    // short and the 600 ms reached at 1100 is enough. Movement left over from the search would
    // otherwise be taken for the + move.
    look(Looks{}.at(500).probe(22, 1, 0));  // still moving a little
    look(Looks{}.at(900).probe(22, 1, 0));  // 400 ms at rest: not yet
    EXPECT_FALSE(f.settled);
    look(Looks{}.at(1100).probe(22, 1, 0));
    ASSERT_TRUE(f.settled);
    EXPECT_EQ(finder_prompt(f), "Move X in the + direction now   (Esc skips)");
    look(Looks{}.at(1200).probe(22 + 10, 1, 0 + (net > 0 ? 10 : -10)));
    EXPECT_EQ(f.step, FinderStep::direction);  // not 16 steps yet
    // The net count was 0 at rest, so this is 20 steps one way, past the 16 needed, and its sign
    // decides the direction.
    look(Looks{}.at(1300).probe(22 + 20, 1, net));
  }
  WiringFinder f;
};

TEST_F(Finder, FindsAPairAndItsDirection) {
  find_x_on_2_3(20);
  EXPECT_EQ(f.step, FinderStep::move);
  EXPECT_EQ(f.axis, 1);
  EXPECT_EQ(finder_prompt(f), "Move Y back and forth now   (Esc skips Y)");
  EXPECT_EQ(f.said, "X: D2,D3 (pins 4,5), direction as set");
  EXPECT_TRUE(f.result[0].found);
  EXPECT_EQ(f.result[0].lines, (AxisLines{2, 3}));
  EXPECT_EQ(f.result[0].direction, 0);
}

// The same move counted downwards turns the direction from 0 to 1.
TEST_F(Finder, ABackwardPlusMoveMeansReversed) {
  find_x_on_2_3(-20);
  EXPECT_EQ(f.said, "X: D2,D3 (pins 4,5), direction must be reversed");
  EXPECT_EQ(f.result[0].direction, 1);
}

TEST_F(Finder, AClashWithAnAxisNotFoundIsRefused) {
  find_x_on_2_3(20);
  finder_skip(f, Looks{}.at(1400).s, kUsualDirections);  // Y keeps 2,3
  finder_skip(f, Looks{}.at(1500).s, kUsualDirections);
  EXPECT_EQ(finder_offer(f, kUsualLines, kUsualDirections),
            "X and Y would share bit 2: find Y too, or set lines_y in vantor.cfg");
}

TEST_F(Finder, AJoinedPairIsRefusedAndTheGuideWaits) {
  look(Looks{}.at(100).edges(0, 40).edges(1, 40));
  // Each of the 40 changes is a jump, both lines changing at once, which a quadrature pair does
  // not do. The axis stays in its move step so that the user can go on trying.
  look(Looks{}.at(200).edges(0, 80).edges(1, 80).probe(40, 40, 0));
  EXPECT_EQ(f.step, FinderStep::move);
  EXPECT_EQ(f.live, "D0 and D1 change together (40 jumps): joined, or not in quadrature; keep moving");
}

TEST_F(Finder, AThirdBusyLineLeavesThePairOpen) {
  // D5 has 10 edges against 40, which is a quarter and not below it, so no pair is chosen yet.
  const ProbeRequest r = look(Looks{}.at(100).edges(0, 40).edges(1, 40).edges(5, 10));
  EXPECT_FALSE(r.change);
  EXPECT_EQ(f.live, "changing: D0 (pin 2) 40, D1 (pin 3) 40, D5 (pin 7) 10");
  EXPECT_TRUE(look(Looks{}.at(200).edges(0, 60).edges(1, 60).edges(5, 10)).change);  // 10 < 60/4 now
}

TEST_F(Finder, LinesOfAnEarlierAxisAreNotOffered) {
  find_x_on_2_3(20);
  // Y moves; X's lines still flicker with it (a loose connector): left out.
  const ProbeRequest r = look(Looks{}.at(1400).edges(2, 200).edges(3, 200).edges(0, 30).edges(1, 30));
  ASSERT_TRUE(r.change);
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, 1);
}

TEST_F(Finder, EscSkipsAndTheOfferFollows) {
  find_x_on_2_3(20);
  // Y found on 0, 1 with its direction skipped; Z skipped.
  look(Looks{}.at(1400).edges(0, 40).edges(1, 40));
  look(Looks{}.at(1500).edges(0, 60).edges(1, 60).probe(20, 0, 4));
  ASSERT_EQ(f.step, FinderStep::direction);
  // Esc in the direction step keeps the pair already found and leaves just its direction
  // unchecked; in the move step, as for Z below, it gives up the axis.
  finder_skip(f, Looks{}.at(1600).s, kUsualDirections);
  EXPECT_EQ(f.said, "Y: D0,D1 (pins 2,3), direction not checked");
  const ProbeRequest off = finder_skip(f, Looks{}.at(1700).s, kUsualDirections);
  EXPECT_TRUE(off.change);
  // A request with -1 takes the probe off its lines once there are no more axes to look for.
  EXPECT_EQ(off.first, -1);
  EXPECT_EQ(f.said, "Z: skipped, keeps its lines");
  EXPECT_EQ(f.step, FinderStep::offer);
  EXPECT_EQ(finder_offer(f, kUsualLines, kUsualDirections), "Store X on 2,3, Y on 0,1? y/n");
  AxisLines after[3];
  // Axes that were found get their new pair, and Z falls back to the lines passed in, here 4,5.
  finder_assignment(f, kUsualLines, after);
  EXPECT_EQ(after[0], (AxisLines{2, 3}));
  EXPECT_EQ(after[1], (AxisLines{0, 1}));
  EXPECT_EQ(after[2], (AxisLines{4, 5}));
}

TEST_F(Finder, NothingFoundNothingOffered) {
  // One skip for each axis leads to the offer step even with nothing found.
  for (int a = 0; a < 3; ++a) finder_skip(f, Looks{}.at(100).s, kUsualDirections);
  EXPECT_EQ(f.step, FinderStep::offer);
  EXPECT_EQ(finder_offer(f, kUsualLines, kUsualDirections), "Nothing found to store");
}

TEST_F(Finder, ReversedOfferNamesIt) {
  find_x_on_2_3(-20);
  look(Looks{}.at(1400).edges(0, 40).edges(1, 40));
  look(Looks{}.at(1500).edges(0, 60).edges(1, 60).probe(20, 0, 4));
  // Y's direction is skipped, so the offer says "reversed" for X alone.
  finder_skip(f, Looks{}.at(1600).s, kUsualDirections);
  finder_skip(f, Looks{}.at(1700).s, kUsualDirections);
  EXPECT_EQ(finder_offer(f, kUsualLines, kUsualDirections), "Store X on 2,3 reversed, Y on 0,1? y/n");
}

}  // namespace

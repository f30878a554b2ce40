/*
 * Compares the hole positions of bolt circles and hole lines with values worked out separately,
 * then checks which typed field values are refused and with what message. Pattern cases go through
 * hole_of(), which picks the circle or the line function; refusal cases make the same choice by
 * their own flag. The functions under test get their input as arguments, so no readout has to be
 * set up.
 */
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen/screen.h"
#include "readout/functions/bolt_circle.h"
#include "readout/functions/hole_line.h"
#include "readout/functions/hole_pattern.h"
#include "readout/state/state.h"
#include "readout_fixture.h"

namespace {

// Targets worked out apart from the code (bc, 30 digits).
constexpr long double kR3 = 43.3012701892219323381861585376L;  // 25 sqrt(3)
// The next three are 50 cos 45, 50 cos 67.5 and 50 sin 67.5 degrees, for a circle of diameter 100.
constexpr long double kC45 = 35.3553390593273762200422181052L;
constexpr long double kC675 = 19.1341716182544885864229992016L;
constexpr long double kS675 = 46.1939766255643378064094594698L;

// The flag says which of the two patterns counts; the other is left at its defaults.
struct PatternCase {
  const char* name;
  bool circle;
  BoltCircle c;
  HoleLine l;
  std::vector<HolePoint> holes;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

BoltCircle circle(long double cx, long double cy, long double d, int16_t n, long double start, long double arc) {
  return BoltCircle{cx, cy, d, n, start, arc};
}

// A full turn is divided by the number of holes: six holes stand 60 degrees apart and none falls
// on the start again. A shorter arc has a hole at both ends, so it is divided by one less: five
// holes over 90 degrees stand 22.5 apart, at 45, 67.5, 90, 112.5 and 135. A negative arc runs
// clockwise.
const PatternCase kPatterns[] = {
    {"SixHoles", true, circle(0, 0, 100, 6, 0, 360), {},
     {{50, 0}, {25, kR3}, {-25, kR3}, {-50, 0}, {-25, -kR3}, {25, -kR3}}},
    {"FiveOnAQuarterFrom45", true, circle(0, 0, 100, 5, 45, 90), {},
     {{kC45, kC45}, {kC675, kS675}, {0, 50}, {-kC675, kS675}, {-kC45, kC45}}},
    {"OneHoleAtTheStart", true, circle(10, 20, 30, 1, 30, 360), {},
     {{22.9903810567665797014558475613L, 27.5L}}},
    {"Clockwise", true, circle(0, 0, 100, 4, 0, -360), {}, {{50, 0}, {0, -50}, {-50, 0}, {0, 50}}},
    {"LineAt30", false, {}, HoleLine{0, 0, 30, 10, 4},
     {{0, 0}, {8.66025403784438646763723170753L, 5}, {17.3205080756887729352744634151L, 10},
      {25.9807621135331594029116951226L, 15}}},
};

// Holes count from 1 for both kinds of pattern, while the expected list counts from 0.
HolePoint hole_of(const PatternCase& c, int k) { return c.circle ? circle_hole(c.c, k) : line_hole(c.l, k); }

class PatternTargets : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTargets, MatchTheWorkedValues) {
  const PatternCase& c = GetParam();
  for (size_t k = 1; k <= c.holes.size(); ++k) {
    const HolePoint p = hole_of(c, static_cast<int>(k));
    EXPECT_NEAR(p.x, c.holes[k - 1].x, 1e-9) << "hole " << k;
    EXPECT_NEAR(p.y, c.holes[k - 1].y, 1e-9) << "hole " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, PatternTargets, ::testing::ValuesIn(kPatterns),
                         [](const auto& p) { return std::string(p.param.name); });

// The last of 999 holes is as exact as the first: nothing is accumulated.
TEST(PatternTargets, LastOf999IsExact) {
  // Hole 999 lies 998 steps of 360/999 degrees from the start, just short of a full turn, so Y
  // ends slightly below the centre.
  const BoltCircle c = circle(1000, -2000, 100, 999, 0, 360);
  const HolePoint last = circle_hole(c, 999);
  EXPECT_NEAR(last.x, 1049.99901106593416255957161074L, 1e-9);
  EXPECT_NEAR(last.y, -2000.31447166580338755388746199L, 1e-9);
  // A radius of 4000 magnifies an error in the angle: hole 501 stands at 17 + 500 * 360/999, about
  // 197.18 degrees.
  const HolePoint far = circle_hole(circle(0, 0, 8000, 999, 17, 360), 501);
  EXPECT_NEAR(far.x, -3821.52238649247945682053104966L, 1e-9);
  EXPECT_NEAR(far.y, -1181.51032561582992963208252158L, 1e-9);
}

struct RefusalCase {
  const char* name;
  bool circle;
  // Position of the field in its form. For the circle: 0 and 1 centre, 2 diameter, 3 holes, 4
  // start angle, 5 arc. For the line, 3 is the spacing and 4 the holes, so the same number means
  // different things.
  int field;
  long double value;
  int16_t holes;  // already typed (the circle's arc rule)
  const char* message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class FieldRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FieldRefusals, SayWhy) {
  const RefusalCase& c = GetParam();
  const char* refusal = c.circle ? bolt_circle_refusal(circle(0, 0, 10, c.holes, 0, 360), c.field, c.value)
                                  : hole_line_refusal(c.field, c.value);
  // A null pointer means the value is accepted. It becomes an empty string here because
  // EXPECT_STREQ treats null and "" as different.
  EXPECT_STREQ(refusal == nullptr ? "" : refusal, c.message);
}

// The cases sit on both sides of each limit: 999 holes pass and 1000 do not, an arc of -360 passes
// and -360.5 does not. Arc 0 depends on the holes already typed: fine with one, refused with
// three. The spacing may be negative but not 0.
INSTANTIATE_TEST_SUITE_P(
    Fields, FieldRefusals,
    ::testing::Values(RefusalCase{"NoHoles", true, 3, 0, 1, "Holes: 1 to 999"},
                      RefusalCase{"AThousandHoles", true, 3, 1000, 1, "Holes: 1 to 999"},
                      RefusalCase{"NineHundredNinetyNine", true, 3, 999, 1, ""},
                      RefusalCase{"ZeroDiameter", true, 2, 0, 1, "Diameter must be above 0"},
                      RefusalCase{"NegativeDiameter", true, 2, -5, 1, "Diameter must be above 0"},
                      RefusalCase{"ArcZeroManyHoles", true, 5, 0, 3, "Arc 0 takes one hole only"},
                      RefusalCase{"ArcZeroOneHole", true, 5, 0, 1, ""},
                      RefusalCase{"ArcBeyondAFullTurn", true, 5, -360.5L, 3, "Arc: at most 360 degrees"},
                      RefusalCase{"ArcClockwiseTurn", true, 5, -360, 3, ""},
                      RefusalCase{"CentreTooFar", true, 0, 100000, 1, "At most 99999, either sign"},
                      RefusalCase{"StartAngleTooLarge", true, 4, -99999.5L, 1, "At most 99999, either sign"},
                      RefusalCase{"LargestCentre", true, 1, -99999, 1, ""},
                      RefusalCase{"LineNoSpacing", false, 3, 0, 1, "Spacing must not be 0"},
                      RefusalCase{"LineBackwards", false, 3, -2.5L, 1, ""},
                      RefusalCase{"LineNoHoles", false, 4, 0, 1, "Holes: 1 to 999"},
                      RefusalCase{"LineTooFar", false, 0, 123456, 1, "At most 99999, either sign"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

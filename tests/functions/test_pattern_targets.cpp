// The grid's, the arc's and the line-by-length's targets, step counts and
// cusps against values worked out apart from the code (40 digits, the
// cusp's largest step by bisection on the cusp itself), to 1e-9.
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "readout/functions/arc_steps.h"
#include "readout/functions/hole_grid.h"
#include "readout/functions/hole_line.h"
#include "readout/functions/hole_pattern.h"
#include "readout/functions/step_arc.h"

namespace {

// An absolute tolerance, used alike for coordinates, step angles in degrees and cusp heights.
constexpr long double kNear = 1e-9L;

struct Expected {
  int k;  // hole (grid, line) or step (arc, from 0)
  long double x, y;
};

// The lambda hides which pattern is computed, so grid, line and arc share one test body. The
// points may be a selection: LineOf7Over10 lists only holes 1, 2 and 7.
struct TargetCase {
  const char* name;
  std::function<HolePoint(int)> target;
  std::vector<Expected> points;
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

// Corner (10, 20), 3 rows of 4, 12.5 apart along X and 8 along Y.
HoleGrid grid_at(long double angle) { return HoleGrid{10, 20, 3, 4, 12.5L, 8, angle}; }

// R 20 outside, a 6 mm cutter, 0 to 90 degrees in 15 degree steps.
StepArc outside_arc() { return StepArc{50, 30, 20, 0, 90, 0, 6, 0, 15, 0}; }
// R 25 inside, a 10 mm cutter, 0 to 90 degrees, cusps of at most 0.01.
StepArc inside_arc() { return StepArc{-10, 5, 25, 0, 90, 1, 10, 1, 0, 0.01L}; }

// The step count is worked out from the arc on each call, so an arc given by its cusp needs no
// step angle filled in.
HolePoint arc_at(const StepArc& arc, int k) { return arc_target(arc, k, arc_steps(arc)); }

// Odd grid rows run forward and even ones back, so hole 5 stands beside hole 4 and the travel
// between rows is one Y spacing. Five holes over 80 leave four gaps of 20: at 30 degrees hole 2 is
// at 10 + 20 cos 30 = 27.32. Arc targets are the cutter's centre, so the path's radius is 20 + 3 =
// 23 outside and 25 - 5 = 20 inside; step 0 is then at 50 + 23 = 73 and at -10 + 20 = 10.
const TargetCase kTargets[] = {
    {"GridAt0RunsBackOnRow2",
     [](int k) { return grid_hole(grid_at(0), k); },
     {{1, 10, 20}, {2, 22.5L, 20}, {3, 35, 20}, {4, 47.5L, 20}, {5, 47.5L, 28}, {6, 35, 28},
      {7, 22.5L, 28}, {8, 10, 28}, {9, 10, 36}, {10, 22.5L, 36}, {11, 35, 36}, {12, 47.5L, 36}}},
    {"GridAt30",
     [](int k) { return grid_hole(grid_at(30), k); },
     {{1, 10, 20},
      {2, 20.8253175473054830845465L, 26.25L},
      {3, 31.6506350946109661690931L, 32.5L},
      {4, 42.4759526419164492536396L, 38.75L},
      {5, 38.4759526419164492536396L, 45.6782032302755091741098L},
      {6, 27.6506350946109661690931L, 39.4282032302755091741098L},
      {7, 16.8253175473054830845465L, 33.1782032302755091741098L},
      {8, 6, 26.9282032302755091741098L},
      {9, 2, 33.8564064605510183482196L},
      {10, 12.8253175473054830845465L, 40.1064064605510183482196L},
      {11, 23.6506350946109661690931L, 46.3564064605510183482196L},
      {12, 34.4759526419164492536396L, 52.6064064605510183482196L}}},
    {"GridAt90",
     [](int k) { return grid_hole(HoleGrid{0.01L, 0.02L, 2, 3, 0.05L, 0.03L, 90}, k); },
     {{1, 0.01L, 0.02L}, {2, 0.01L, 0.07L}, {3, 0.01L, 0.12L}, {4, -0.02L, 0.12L}, {5, -0.02L, 0.07L},
      {6, -0.02L, 0.02L}}},
    {"LineOf5Over80",
     [](int k) { return line_hole(HoleLine{10, 5, 30, 0, 5, 1, 80}, k); },
     {{1, 10, 5},
      {2, 27.3205080756887729352745L, 15},
      {3, 44.6410161513775458705489L, 25},
      {4, 61.9615242270663188058234L, 35},
      {5, 79.2820323027550917410979L, 45}}},
    {"LineOf7Over10",
     [](int k) { return line_hole(HoleLine{0, 0, 0, 0, 7, 1, 10}, k); },
     {{1, 0, 0}, {2, 1.66666666666666666666667L, 0}, {7, 10, 0}}},
    {"OutsideArcIn15DegreeSteps",
     [](int k) { return arc_at(outside_arc(), k); },
     {{0, 73, 30},
      {1, 72.2162940046485705952441L, 35.9528380373579775340247L},
      {2, 69.9185842870420888755656L, 41.5L},
      {3, 66.2634559672905930612194L, 46.2634559672905930612194L},
      {4, 61.5L, 49.9185842870420888755656L},
      {5, 55.9528380373579775340247L, 52.2162940046485705952441L},
      {6, 50, 53}}},
    {"InsideArcByItsCusp",
     [](int k) { return arc_at(inside_arc(), k); },
     {{0, 10, 5},
      {1, 9.99213252766105771010549L, 5.56092512551737916753801L},
      {2, 9.9685363003563312426285L, 6.12140894474383576381439L},
      {55, -9.43907487448262083246199L, 24.9921325276610577101055L},
      {56, -10, 25}}},
};

class NewPatternTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(NewPatternTargets, MatchTheWorkedValues) {
  const TargetCase& c = GetParam();
  for (const Expected& e : c.points) {
    const HolePoint p = c.target(e.k);
    EXPECT_NEAR(p.x, e.x, kNear) << "at " << e.k;
    EXPECT_NEAR(p.y, e.y, kNear) << "at " << e.k;
  }
}

// The names become part of the test names, so each must be unique within its table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Patterns, NewPatternTargets, ::testing::ValuesIn(kTargets),
                         [](const auto& p) { return std::string(p.param.name); });

// The last hole of a line by its length is on the length, bit for bit.
TEST(LineByLength, LastHoleIsExactlyAtTheLength) {
  // The gap is 10 / 6, which binary cannot hold exactly, so adding up or multiplying rounded gaps
  // could miss 10 by a last bit. The comparison is therefore exact, not within kNear.
  const HoleLine line{0, 0, 0, 0, 7, 1, 10};
  EXPECT_EQ(line_hole(line, 7).x, 10.0L);
  EXPECT_EQ(line_hole(HoleLine{3, 4, 0, 0, 1, 1, 10}, 1).x, 3.0L);  // one hole: the start
}

TEST(StepArc, StepsAndCusps) {
  EXPECT_EQ(arc_steps(outside_arc()), 6);
  // A 15 degree step on a 23 circle is a chord of 6.0042: the 6 mm cuts do
  // not meet; the widest step whose cuts meet is 2 asin(3/23).
  EXPECT_TRUE(std::isnan(cusp_height(outside_arc(), 15)));
  // Half the step is 5 degrees: neighbouring cuts cross at 23 cos 5 - sqrt(9 - (23 sin 5)^2) =
  // 20.6805 from the arc's centre, which leaves 0.6805 above the radius of 20.
  EXPECT_NEAR(cusp_height(outside_arc(), 10), 0.680516884465570513925996L, kNear);
  const StepArc inside = inside_arc();
  EXPECT_NEAR(largest_step(inside, 0.01L), 1.62009642361085726695952L, kNear);
  // 90 / 1.6201 is 55.55, rounded up to 56. The next two checks show that this is the smallest
  // count that will do: 56 equal steps stay under 0.01 and 55 go over it.
  EXPECT_EQ(arc_steps(inside), 56);
  EXPECT_NEAR(cusp_height(inside, 90.0L / 56), 0.00984063661821852563404583L, kNear);
  EXPECT_NEAR(cusp_height(inside, 90.0L / 55), 0.0102019463886704155714746L, kNear);
  // Clockwise the same steps, the other way round.
  StepArc back = outside_arc();
  // Step 1 from 90 degrees stands at 75, the same point as step 5 of the forward arc in the table
  // above.
  back.start_angle = 90;
  back.end_angle = 0;
  EXPECT_EQ(arc_steps(back), 6);
  EXPECT_NEAR(arc_at(back, 1).x, 55.9528380373579775340247L, kNear) << "75 degrees";
  EXPECT_NEAR(arc_at(back, 1).y, 52.2162940046485705952441L, kNear) << "75 degrees";
}

// A typed step that is not exact in binary gives no step too many.
TEST(StepArc, TypedStepsCountWhole) {
  // 90 / 0.1 may come out a hair above 900 in binary, and plain rounding up would then give 901. A
  // real remainder still adds a step: 360 / 7 = 51.4 gives 52. A step wider than the arc gives 1,
  // and the sign of the step does not count.
  for (const auto& [span, step, n] : std::vector<std::tuple<long double, long double, int>>{
           {90, 0.1L, 900}, {90, 0.3L, 300}, {1, 0.01L, 100}, {360, 7, 52}, {90, 100, 1}, {90, -15, 6}}) {
    StepArc arc = outside_arc();
    // The arc starts at 0, so its end angle is also its span.
    arc.end_angle = span;
    arc.step_angle = step;
    EXPECT_EQ(arc_steps(arc), n) << span << " / " << step;
  }
}

struct LargestCase {
  const char* name;
  long double radius, cutter;
  int16_t inside;
  long double cusp;
  long double step;  // degrees
  int steps;         // over 90 degrees
  // Set where the step is held at a limit instead of being the one that leaves the asked cusp.
  bool clamped;
};
void PrintTo(const LargestCase& c, std::ostream* os) { *os << c.name; }

class LargestStep : public ::testing::TestWithParam<LargestCase> {};

// Checks the widest step for a cusp, then the whole count that makes equal steps no wider than it.
TEST_P(LargestStep, MatchesTheBisection) {
  const LargestCase& c = GetParam();
  // by_cusp is 1 and the step angle 0, so arc_steps() has to work from the cusp.
  const StepArc arc{0, 0, c.radius, 0, 90, c.inside, c.cutter, 1, 0, c.cusp};
  const long double step = largest_step(arc, c.cusp);
  EXPECT_NEAR(step, c.step, kNear);
  EXPECT_EQ(arc_steps(arc), c.steps);
  // A step held at its limit leaves a smaller cusp than was asked, so only the other rows can be
  // turned back into their cusp.
  if (!c.clamped) {
    EXPECT_NEAR(cusp_height(arc, step), c.cusp, 1e-12L) << "the cusp of that step";
  }
  // This holds for clamped rows too, since rounding the count up can only narrow the step. The
  // 1e-15 allows for rounding in the last digits.
  EXPECT_LE(cusp_height(arc, 90.0L / c.steps), c.cusp + 1e-15L) << "the equal steps' cusp";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargestStep,
    ::testing::Values(
        LargestCase{"OutsideFine", 20, 6, 0, 0.01L, 1.30731707070431683924125L, 69, false},
        LargestCase{"OutsideBeyondTheCutsMeeting", 20, 6, 0, 2.9L, 14.9894349078533719596955L, 7, true},
        LargestCase{"InsideSmallBoreAnyStep", 6, 10, 1, 2.5L, 360, 1, true},
        LargestCase{"InsideCoarse", 10, 4, 1, 1, 23.4317047897847456785767L, 4, false},
        LargestCase{"OutsideInInches", 0.5L, 0.5L, 0, 0.001L, 4.17616299080162759268916L, 22, false}),
    [](const auto& p) { return std::string(p.param.name); });

struct ArcRefusal {
  const char* name;
  StepArc entry;  // the fields before `field` as typed
  // Counts the typed fields, not the struct's members: by_cusp is passed over, so 7 is the step
  // angle and 8 the cusp.
  int field;
  long double value;
  // An empty text means the value is accepted.
  const char* message;
};
void PrintTo(const ArcRefusal& c, std::ostream* os) { *os << c.name; }

// Centre (0, 0), R 10, 0 to 90, outside, an 8 mm cutter, 15 degree steps.
constexpr StepArc kArc = {0, 0, 10, 0, 90, 0, 8, 0, 15, 0};
// Works on a copy, so the shared kArc stays an outside arc.
StepArc inside_of(StepArc a) {
  a.inside = 1;
  return a;
}

class ArcRefusals : public ::testing::TestWithParam<ArcRefusal> {};

TEST_P(ArcRefusals, SayWhy) {
  const ArcRefusal& c = GetParam();
  const char* refusal = step_arc_refusal(c.entry, c.field, c.value);
  // An accepted value comes back as a null pointer, which EXPECT_STREQ does not treat as equal to
  // an empty text, hence the mapping.
  EXPECT_STREQ(refusal == nullptr ? "" : refusal, c.message);
}

// Most limits are tried on both sides. The bore is 2 * 10 = 20 wide, so a cutter of 20 is refused
// and 19.999 taken; 90 / 0.009 makes 10000 steps, 90 / 0.01 only 9000. A side of 0.5 must be
// refused before it is cut to a whole number, or it would pass as 0. NAN is false in every ordered
// comparison, so a range check that only asks whether a value is too large would let it through.
INSTANTIATE_TEST_SUITE_P(
    Fields, ArcRefusals,
    ::testing::Values(ArcRefusal{"CentreTooFar", kArc, 0, -100000, "At most 99999, either sign"},
                      ArcRefusal{"NoRadius", kArc, 2, 0, "Radius must be above 0"},
                      ArcRefusal{"NegativeRadius", kArc, 2, -1, "Radius must be above 0"},
                      ArcRefusal{"EndAtTheStart", kArc, 4, 0, "End must differ from start"},
                      ArcRefusal{"MoreThanATurn", kArc, 4, 360.5L, "Arc: at most 360 degrees"},
                      ArcRefusal{"AFullTurnClockwise", kArc, 4, -360, ""},
                      ArcRefusal{"SideTwo", kArc, 5, 2, "Side: 0 outside, 1 inside"},
                      ArcRefusal{"SideHalf", kArc, 5, 0.5L, "Side: 0 outside, 1 inside"},
                      ArcRefusal{"NoCutter", kArc, 6, 0, "Cutter diameter must be above 0"},
                      ArcRefusal{"CutterAsWideAsTheBore", inside_of(kArc), 6, 20, "Cutter does not fit the arc"},
                      ArcRefusal{"CutterJustFits", inside_of(kArc), 6, 19.999L, ""},
                      ArcRefusal{"LargeCutterOutside", kArc, 6, 50, ""},
                      ArcRefusal{"NoStepAngle", kArc, 7, 0, "Step angle must not be 0"},
                      ArcRefusal{"NegativeStepAngle", kArc, 7, -15, ""},
                      ArcRefusal{"TenThousandSteps", kArc, 7, 0.009L, "At most 9999 steps"},
                      ArcRefusal{"NineThousandSteps", kArc, 7, 0.01L, ""},
                      ArcRefusal{"NoCusp", kArc, 8, 0, "Cusp height must be above 0"},
                      ArcRefusal{"NegativeCusp", kArc, 8, -0.01L, "Cusp height must be above 0"},
                      ArcRefusal{"CuspOfTheCutterRadius", kArc, 8, 4, "Cusp: below the cutter radius"},
                      ArcRefusal{"CuspJustBelowTheRadius", kArc, 8, 3.999L, ""},
                      ArcRefusal{"CuspTooFine", kArc, 8, 1e-9L, "At most 9999 steps"},
                      ArcRefusal{"StepNotANumber", kArc, 7, NAN, "At most 99999, either sign"}),
    [](const auto& p) { return std::string(p.param.name); });

struct GridRefusal {
  const char* name;
  HoleGrid entry;
  int field;
  long double value;
  const char* message;
};
void PrintTo(const GridRefusal& c, std::ostream* os) { *os << c.name; }

constexpr HoleGrid kGrid = {0, 0, 3, 4, 10, 10, 0};
// Zero columns stand for a column count not typed yet; the value under test then supplies it.
HoleGrid with_rows(int16_t rows, int16_t columns) { return HoleGrid{0, 0, rows, columns, 10, 10, 0}; }

class GridRefusals : public ::testing::TestWithParam<GridRefusal> {};

TEST_P(GridRefusals, SayWhy) {
  const GridRefusal& c = GetParam();
  const char* refusal = hole_grid_refusal(c.entry, c.field, c.value);
  EXPECT_STREQ(refusal == nullptr ? "" : refusal, c.message);
}

// The limit on holes is checked once the columns are given: 100 * 101 = 10100 is refused, 909 * 11
// = 9999 is just taken. A spacing of 0 would put holes on top of each other, so it passes only
// where there is a single column or row in that direction.
INSTANTIATE_TEST_SUITE_P(
    Fields, GridRefusals,
    ::testing::Values(GridRefusal{"CornerTooFar", kGrid, 1, 99999.5L, "At most 99999, either sign"},
                      GridRefusal{"NoRows", kGrid, 2, 0, "Rows: 1 to 999"},
                      GridRefusal{"AThousandRows", kGrid, 2, 1000, "Rows: 1 to 999"},
                      GridRefusal{"NineHundredNinetyNineRows", kGrid, 2, 999, ""},
                      GridRefusal{"HalfARow", kGrid, 2, 2.5L, "Rows: a whole number"},
                      GridRefusal{"NoColumns", kGrid, 3, 0, "Columns: 1 to 999"},
                      GridRefusal{"HalfAColumn", kGrid, 3, 3.5L, "Columns: a whole number"},
                      GridRefusal{"TenThousandHoles", with_rows(100, 0), 3, 101, "At most 9999 holes in all"},
                      GridRefusal{"NineThousandNineHundredNinetyNine", with_rows(909, 0), 3, 11, ""},
                      GridRefusal{"NoXSpacing", kGrid, 4, 0, "X spacing 0: one column only"},
                      GridRefusal{"NoXSpacingOneColumn", with_rows(3, 1), 4, 0, ""},
                      GridRefusal{"NoYSpacing", kGrid, 5, 0, "Y spacing 0: one row only"},
                      GridRefusal{"NoYSpacingOneRow", with_rows(1, 4), 5, 0, ""},
                      GridRefusal{"NegativeSpacing", kGrid, 5, -2.5L, ""},
                      GridRefusal{"AngleTooLarge", kGrid, 6, 100000, "At most 99999, either sign"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(LineRefusals, LengthZero) {
  EXPECT_STREQ(hole_line_refusal(5, 0), "Length must not be 0");
  // Only zero is refused for its size: a negative length is as good as a positive one.
  EXPECT_EQ(hole_line_refusal(5, -80), nullptr);
  EXPECT_STREQ(hole_line_refusal(5, 100000), "At most 99999, either sign");
}

// What vantor.state brings back is started only as the form would take it.
TEST(RecordRefusals, KeptPatternsAreCheckedWhole) {
  EXPECT_EQ(hole_grid_record_refusal(kGrid), nullptr);
  EXPECT_NE(hole_grid_record_refusal(with_rows(0, 4)), nullptr);
  // Rows and columns are each within 999, but 100 * 100 is one hole over the 9999 allowed, so the
  // record check must look at the product too.
  EXPECT_NE(hole_grid_record_refusal(with_rows(100, 100)), nullptr);
  EXPECT_EQ(step_arc_record_refusal(kArc), nullptr);
  EXPECT_EQ(step_arc_record_refusal(inside_arc()), nullptr);
  StepArc arc = kArc;
  arc.radius = NAN;
  EXPECT_NE(step_arc_record_refusal(arc), nullptr);
  // The cutter is as wide as the bore, which shows only when side, radius and cutter are checked
  // together.
  EXPECT_NE(step_arc_record_refusal(inside_of(StepArc{0, 0, 10, 0, 90, 0, 20, 0, 15, 0})), nullptr);
  arc = kArc;
  arc.step_angle = 0;  // the cusp was typed: the step follows
  // This flag selects which of the two is checked; with it at 0 the step angle of 0 would be
  // refused.
  arc.by_cusp = 1;
  arc.cusp = 0.1L;
  EXPECT_EQ(step_arc_record_refusal(arc), nullptr);
  EXPECT_EQ(hole_line_record_refusal(HoleLine{0, 0, 0, 0, 5, 1, 80}), nullptr);
  // The same record as the line before but for its length, so the refusal can only come from the
  // 0.
  EXPECT_NE(hole_line_record_refusal(HoleLine{0, 0, 0, 0, 5, 1, 0}), nullptr);
  // The third value is the line's angle; a NAN there would spread into every hole's position.
  EXPECT_NE(hole_line_record_refusal(HoleLine{0, 0, NAN, 10, 5, 0, 0}), nullptr);
}

}  // namespace

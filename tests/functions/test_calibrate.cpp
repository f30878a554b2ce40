#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "readout/frame/settings.h"
#include "readout/functions/calibrate.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

namespace {

struct FigureCase {
  const char* name;
  long double counts, old_unit;
  int16_t old_base, new_base, shown;
  // When set, the true length is a diameter and is halved before use: 9.99 becomes 4.995, which
  // over 5000 counts gives 0.000999.
  bool diameter;
  long double true_length;
  long double new_unit;
  // The old unit's error relative to the true length, positive when it measured long: 10 measured
  // against a true 10.05 is 10 / 10.05 - 1, or -4975.1.
  const char* ppm;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// the struct's raw bytes.
void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }

class CalibrationFigures : public ::testing::TestWithParam<FigureCase> {};

TEST_P(CalibrationFigures, GiveTheNewUnitAndTheError) {
  const FigureCase& c = GetParam();
  const Calibration got =
      calibration_figures(c.counts, c.old_unit, c.old_base, c.new_base, c.shown, c.diameter, c.true_length);
  // Compared as a ratio, so the tolerance is relative and equally strict for inch and mm units.
  EXPECT_NEAR(static_cast<double>(got.new_unit / c.new_unit), 1.0, 1e-15);
  EXPECT_GT(got.new_unit * c.new_unit, 0);  // the same sign
  EXPECT_STREQ(ppm_text(got.ppm).text, c.ppm);
}

constexpr int16_t in = kBaseInch, mm = kBaseMm;

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationFigures,
    ::testing::Values(
        FigureCase{"MeasuresLong", 500000, 0.001L, in, in, in, false, 499.95L, 0.0009999L, "100.0"},
        FigureCase{"FiveThousandEightyPerInch", 5080, 0.0002L, in, in, in, false, 1, 1.0L / 5080, "16000.0"},
        FigureCase{"MmBase", 1000, 0.01L, mm, mm, mm, false, 10.05L, 0.01005L, "-4975.1"},
        // Shown in mm, counted in inches: the true length goes back with
        // the conversion box's 0.03937, which is not quite 1 / 25.4.
        FigureCase{"ShownInMm", 10000, 0.0001L, in, in, mm, false, 25.4L, 25.4L * 0.03937L / 10000, "0.0"},
        FigureCase{"InchesBecomeMm", 10000, 0.0001L, in, mm, in, false, 1, 0.00254L, "0.0"},
        // Measured in the new base: 25.4 mm is 1 in exactly, not 0.999998.
        FigureCase{"MmBecomesInches", 10000, 0.00254L, mm, in, in, false, 1, 0.0001L, "0.0"},
        FigureCase{"DiameterHalves", 5000, 0.001L, in, in, in, true, 9.99L, 0.000999L, "1001.0"},
        FigureCase{"NegativeUnitKeepsItsSign", -5000, -0.001L, in, in, in, false, 4.0L, -0.0008L, "250000.0"}),
    [](const auto& p) { return std::string(p.param.name); });

// The screen, with the axis moved between the operator's keys: each step
// is a move (in counts), errors the handler counted meanwhile, and then the
// keys that follow it. Rows 22 to 24 as each step found them are kept.
struct Step {
  long double counts;
  std::vector<int> keys;
  int32_t errors = 0;
};
std::vector<Step> script;
size_t next_step = 0;
std::vector<std::string> seen;

void play_next_step() {
  seen.push_back(pc::screen_row(22) + "|" + pc::screen_row(23) + "|" + pc::screen_row(24));
  if (next_step >= script.size()) throw KeysRanOut{};
  const Step& step = script[next_step++];
  encoder_X += step.counts * unit_X;
  counter_X.errors += step.errors;
  for (int key : step.keys) pc::push_key(key);
}

class CalibrationScreen : public FunctionFileTest {
 protected:
  void SetUp() override {
    FunctionFileTest::SetUp();
    next_step = 0;
    seen.clear();
    pc::set_empty_queue_handler(play_next_step);
  }
  static void run(std::vector<Step> steps) {
    script = std::move(steps);
    show();  // from the readout's screen
    calibration_screen('x');
  }
  static std::vector<int> typed(const char* text) {
    std::vector<int> codes(text, text + std::strlen(text));
    codes.push_back(kEnter);
    return codes;
  }
};

TEST_F(CalibrationScreen, StoresTheUnitAndKeepsReadingsInCounts) {
  unit_X = 0.0002L;
  encoder_X = 0.5L;        // 2500 counts
  mode_zero[0][0] = 0.2L;  // 1000 counts
  backlash_X.value = 0.5L;
  run({{0, {kEnter, kEnter}}, {5080, {kEnter}}, {0, typed("1")}, {0, {'y'}}});
  EXPECT_EQ(unit_X, 1.0L / 5080);
  EXPECT_NEAR(static_cast<double>(encoder_X / unit_X), 2500.0 + 5080, 1e-9);
  EXPECT_NEAR(static_cast<double>(mode_zero[0][0] / unit_X), 1000.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(backlash_X.value / unit_X), 2500.0, 1e-9);
  EXPECT_EQ(pc::screen_text(18, 22, 8), "16000.0 ");  // 1.016 measured
  EXPECT_EQ(pc::screen_text(12, 22, 19), "1.016000 in        ");
  EXPECT_EQ(pc::screen_text(14, 22, 19), "1.000000 in        ");
  // The readout: the counts times the new unit.
  pc::set_empty_queue_handler(keys_ran_out);
  show();
  EXPECT_EQ(shown(10), "1.4921");  // 7580 / 5080
  // Saved in encode.cfg's own line, and read back.
  save_settings();
  set_defaults();
  load_settings();
  EXPECT_NEAR(static_cast<double>(unit_X * 5080), 1.0, 1e-13);
}

// After Tab the whole page is in the base chosen: the length measured and
// the one asked for are in mm.
TEST_F(CalibrationScreen, TabChoosesTheBaseAndTheShownUnitStays) {
  unit_X = 0.0001L;  // inches, shown as inches
  run({{0, {9, kEnter, kEnter}}, {10000, {kEnter}}, {0, typed("25.4")}, {0, {'y'}}});
  EXPECT_EQ(base_unit_X, kBaseMm);
  EXPECT_NEAR(static_cast<double>(unit_X), 0.00254, 1e-15);  // 25.4 mm typed
  EXPECT_NEAR(static_cast<double>(encoder_X / unit_X), 10000.0, 1e-9);
  EXPECT_EQ(counter_X.unit_mode, 2);  // mm counted, inches shown
  ASSERT_GE(seen.size(), 3u);  // the base, the other end, the length
  EXPECT_EQ(seen[2].substr(0, 19), " True length (mm) [") << seen[2];
  EXPECT_EQ(pc::screen_text(12, 22, 19), "25.400000 mm       ");
}

// What a calibration does to the axis's other records: lengths of the
// machine (the lash distance, the tool offsets) change only with the base
// unit, by 25.4; what counts (the position, the mode references) keeps its
// counts, so reads counts x the new unit.
struct ApplyCase {
  const char* name;
  int axis;
  int16_t old_base, new_base;
  long double old_unit, new_unit;
  long double lash, lash_after;
  long double tool_x, tool_x_after, tool_z, tool_z_after;
};
void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

class ApplyCalibration : public FunctionFileTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyCalibration, ConvertsLengthsAndKeepsCounts) {
  const ApplyCase& c = GetParam();
  const Axis a = axis_by_number(c.axis);
  a.unit = c.old_unit;
  base_unit_of(c.axis) = c.old_base;
  a.backlash.distance = c.lash;
  a.encoder = 2500 * c.old_unit;
  mode_zero[1][c.axis - 1] = 1000 * c.old_unit;
  tools[4] = {c.tool_x, c.tool_z};
  apply_calibration(c.axis, c.new_unit, c.new_base);
  EXPECT_NEAR(static_cast<double>(a.backlash.distance / c.lash_after), 1.0, 1e-15) << a.backlash.distance;
  EXPECT_NEAR(static_cast<double>(tools[4].x_offset - c.tool_x_after), 0.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(tools[4].z_offset - c.tool_z_after), 0.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(a.encoder / c.new_unit), 2500.0, 1e-9);
  EXPECT_NEAR(static_cast<double>(mode_zero[1][c.axis - 1] / c.new_unit), 1000.0, 1e-9);
  EXPECT_EQ(axis_base(c.axis), c.new_base);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyCalibration,
    ::testing::Values(
        ApplyCase{"XInchToMm", 1, in, mm, 0.0001L, 0.00254L, 0.01L, 0.254L, 0.5L, 12.7L, 0.25L, 0.25L},
        ApplyCase{"XMmToInch", 1, mm, in, 0.00254L, 0.0001L, 0.254L, 0.01L, 12.7L, 0.5L, 3, 3},
        // The same base, a unit 100 ppm larger: no length changes.
        ApplyCase{"XSameBase", 1, in, in, 0.0001L, 0.0001L * 1.0001L, 0.01L, 0.01L, 0.5L, 0.5L, 0.25L, 0.25L},
        ApplyCase{"ZInchToMm", 3, in, mm, 0.0001L, 0.00254L, 0.02L, 0.508L, 0.5L, 0.5L, 0.25L, 6.35L},
        ApplyCase{"YHasNoTools", 2, in, mm, 0.0001L, 0.00254L, 0.01L, 0.254L, 0.5L, 0.5L, 0.25L, 0.25L}),
    [](const auto& p) { return std::string(p.param.name); });

// A refused touch or length is asked again with what was taken before it
// kept: fewer than 100 counts asks for the other end again (the first
// touch stays), a length of 0 or below asks for the length again (both
// touches stay). The message stands under the prompt meanwhile.
struct RefusalCase {
  const char* name;
  long double counts, more;  // between the touches, then moved before the next
  const char* true_length;   // typed first ("": not asked)
  const char* message;
  const char* asked;         // the prompt row while asked again
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class CalibrationRefusal : public CalibrationScreen, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CalibrationRefusal, AsksAgainAndKeepsTheTouches) {
  const RefusalCase& c = GetParam();
  encoder_X = 0.25L;
  std::vector<Step> steps = {{0, {kEnter, kEnter}}, {c.counts, {kEnter}}};
  if (*c.true_length) steps.push_back({0, typed(c.true_length)});
  const size_t refused = steps.size();
  if (c.more != 0) steps.push_back({c.more, {kEnter}});
  steps.push_back({0, typed("1")});
  steps.push_back({0, {'y'}});
  run(steps);
  ASSERT_GT(seen.size(), refused);
  EXPECT_NE(seen[refused].find(c.message), std::string::npos) << seen[refused];
  EXPECT_NE(seen[refused].find(c.asked), std::string::npos) << seen[refused];
  // 5080 counts from the first touch to the last, taken as 1 in.
  EXPECT_EQ(unit_X, 1.0L / 5080);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationRefusal,
    ::testing::Values(RefusalCase{"NinetyNineCounts", 99, 4981, "", "Fewer than 100 counts: touch again",
                                  "Touch the other end"},
                      RefusalCase{"NinetyNineBack", -99, -4981, "", "Fewer than 100 counts: touch again",
                                  "Touch the other end"},
                      RefusalCase{"TrueLengthZero", 5080, 0, "0", "True length must be above 0",
                                  " True length (in) ["},
                      RefusalCase{"TrueLengthNegative", 5080, 0, "-1", "True length must be above 0",
                                  " True length (in) ["}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(CalibrationScreen, EscAfterARefusalChangesNothing) {
  encoder_X = 0.25L;
  run({{0, {kEnter, kEnter}}, {99, {kEnter}}, {0, {kEsc}}});
  EXPECT_EQ(unit_X, kDefaultUnit);
  EXPECT_EQ(encoder_X, 0.25L + 99 * kDefaultUnit);
}

// Errors counted between the touches mean counts were lost: both touches
// are refused and nothing is stored; a clean pair afterwards is taken.
TEST_F(CalibrationScreen, CountsLostBetweenTheTouches) {
  run({{0, {kEnter, kEnter}},
       {5080, {kEnter}, 17},
       {0, {kEnter}},
       {5080, {kEnter}},
       {0, typed("1")},
       {0, {'y'}}});
  ASSERT_GE(seen.size(), 3u);
  const std::string& refused = seen[2];
  EXPECT_NE(refused.find("| Counts were lost between the touches"), std::string::npos) << refused;
  EXPECT_NE(refused.find("| (E rose by 17): touch again"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Touch one end, press Enter"), std::string::npos) << refused;
  EXPECT_EQ(unit_X, 1.0L / 5080);
}

TEST_F(CalibrationScreen, CountsLostAndLeftStoreNothing) {
  run({{0, {kEnter, kEnter}}, {5080, {kEnter}, 3}, {0, {kEsc}}});
  EXPECT_EQ(unit_X, kDefaultUnit);
}

// The same steps as a successful run up to the final question, where 'n' takes the place of 'y'.
TEST_F(CalibrationScreen, AnyOtherKeyLeavesEverything) {
  run({{0, {kEnter, kEnter}}, {5080, {kEnter}}, {0, typed("1")}, {0, {'n'}}});
  EXPECT_EQ(unit_X, kDefaultUnit);
}

// Goes through the readout's own keys instead of run(), since the refusal is shown on the
// readout's message row.
TEST_F(CalibrationScreen, RotaryAxisIsRefused) {
  rotary_X = 1;
  show();
  keys({'k', 'x'});
  EXPECT_NE(pc::screen_row(18).find("A rotary axis is not calibrated"), std::string::npos);
}

}  // namespace

/*
 * Checks the calibration of an axis at two levels: the arithmetic alone, through
 * calibration_figures and ppm_text, and the whole screen, with keys and axis moves played in turn.
 * The screen tests hand a list of steps to run(), which draws the readout and then calls
 * calibration_screen. When the key queue runs empty, play_next_step moves X and pushes the keys of
 * the next step. The script and its position are globals shared by that handler and the fixture,
 * so the position must be back at zero before a run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "file_fixture.h"
#include "readout/frame/settings.h"
#include "readout/functions/calibrate.h"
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
        FigureCase{"DiameterHalves", 5000, 0.001L, in, in, in, true, 9.99L, 0.000999L, "1001.0"},
        FigureCase{"NegativeUnitKeepsItsSign", -5000, -0.001L, in, in, in, false, 4.0L, -0.0008L, "250000.0"}),
    [](const auto& p) { return std::string(p.param.name); });

// The screen, with the axis moved between the operator's keys: each step
// is a move (in counts) and then the keys that follow it.
struct Step {
  long double counts;
  std::vector<int> keys;
};
std::vector<Step> script;
size_t next_step = 0;

void play_next_step() {
  // The screen still wants a key after the last step; throwing gets out of that wait and ends the
  // test.
  if (next_step >= script.size()) throw KeysRanOut{};
  const Step& step = script[next_step++];
  // Uses the unit in force at this moment, so the move is the stated number of counts even when a
  // test has set its own unit_X.
  encoder_X += step.counts * unit_X;
  for (int key : step.keys) pc::push_key(key);
}

class CalibrationScreen : public FunctionFileTest {
 protected:
  void SetUp() override {
    FunctionFileTest::SetUp();
    // The position outlives a test, and run() replaces only the script, so without this a later
    // test would start partway through its steps.
    next_step = 0;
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

// 5080 counts at 0.0002 measure 1.016 against a typed 1. Reading, zero and backlash are lengths,
// so they must be rescaled with the unit: 0.5 has to go on standing for 2500 counts.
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
  // Saved in encode.cfg's own line, and read back.
  save_settings();
  // Clears the calibrated value from memory, so the check below can pass only on what
  // load_settings brings back.
  set_defaults();
  load_settings();
  EXPECT_NEAR(static_cast<double>(unit_X * 5080), 1.0, 1e-13);
}

// The reading has to change base together with the unit: 10000 counts are 1 before and 25.4 after,
// and dividing by the new unit still gives 10000.
TEST_F(CalibrationScreen, TabChoosesTheBaseAndTheShownUnitStays) {
  unit_X = 0.0001L;  // inches, shown as inches
  run({{0, {9, kEnter, kEnter}}, {10000, {kEnter}}, {0, typed("1")}, {0, {'y'}}});
  EXPECT_EQ(base_unit_X, kBaseMm);
  EXPECT_NEAR(static_cast<double>(unit_X), 0.00254, 1e-15);  // 1 in typed, 25.4 mm
  EXPECT_NEAR(static_cast<double>(encoder_X / unit_X), 10000.0, 1e-9);
  EXPECT_EQ(counter_X.unit_mode, 2);  // mm counted, inches shown
}

struct RefusalCase {
  const char* name;
  long double counts;
  // Empty when the refusal comes before the length is asked for; the test then leaves out the
  // typing step.
  const char* true_length;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class CalibrationRefusal : public CalibrationScreen, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CalibrationRefusal, ChangesNothing) {
  const RefusalCase& c = GetParam();
  // Starts away from zero so that a refusal which cleared the reading would be noticed; the move
  // itself stays in the reading.
  encoder_X = 0.25L;
  const long double before = encoder_X;
  std::vector<Step> steps = {{0, {kEnter, kEnter}}, {c.counts, {kEnter}}};
  if (*c.true_length) steps.push_back({0, typed(c.true_length)});
  steps.push_back({0, {' '}});  // answers "Press any key to continue..."
  run(steps);
  EXPECT_EQ(unit_X, kDefaultUnit);
  EXPECT_EQ(encoder_X, before + c.counts * kDefaultUnit);
  EXPECT_EQ(pc::screen_text(22, 2, static_cast<int>(std::strlen(c.message))), c.message);
}

// 99 counts are tried in both directions because the limit applies to the size of the move, not
// its sign.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationRefusal,
    ::testing::Values(RefusalCase{"NinetyNineCounts", 99, "", "Fewer than 100 counts: nothing done"},
                      RefusalCase{"NinetyNineBack", -99, "", "Fewer than 100 counts: nothing done"},
                      RefusalCase{"TrueLengthZero", 1000, "0", "True length must be above 0"},
                      RefusalCase{"TrueLengthNegative", 1000, "-1", "True length must be above 0"}),
    [](const auto& p) { return std::string(p.param.name); });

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

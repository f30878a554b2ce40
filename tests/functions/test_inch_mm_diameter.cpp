/*
 * Presses the unit key 'i' and the diameter key 'd' in a running readout and checks the outcome on
 * the text screen and in the axis globals. A test writes bases, unit modes, encoders and flags
 * first, then show() draws them, then keys() sends the presses. A test that moves an encoder after
 * that also sets the axis's changed flag before the next pass. Two tables drive the value checks;
 * single tests cover rotary axes, zeroing and the question row.
 */
#include <gtest/gtest.h>

#include <string>

#include "file_fixture.h"
#include "readout/functions/inch_mm.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "readout/state/units.h"

namespace {

using UnitsTest = FunctionFileTest;

struct InchMmCase {
  const char* name;
  // Mode 0 shows the base unit, 1 an inch base in mm, 2 a mm position in inches.
  int16_t base_X, unit_mode_X, base_Y, unit_mode_Y;
  long double position;  // X and Y alike
  const char *before_X, *after_X, *after_Y;
  const char *unit_X, *unit_Y;  // shown after "i"
};

// GoogleTest finds this by the argument's type, so it must stay in the type's namespace; without
// it a failure would dump the struct's raw bytes.
void PrintTo(const InchMmCase& c, std::ostream* out) { *out << c.name; }

class InchMmKey : public UnitsTest, public ::testing::WithParamInterface<InchMmCase> {};

TEST_P(InchMmKey, SwitchesEveryLinearAxis) {
  const InchMmCase& c = GetParam();
  base_unit_X = c.base_X;
  counter_X.unit_mode = c.unit_mode_X;
  base_unit_Y = c.base_Y;
  counter_Y.unit_mode = c.unit_mode_Y;
  encoder_X = encoder_Y = c.position;
  show();
  EXPECT_EQ(shown(10), c.before_X);
  keys({'i'});
  EXPECT_EQ(shown(10), c.after_X);
  EXPECT_EQ(shown(12), c.after_Y);
  EXPECT_STREQ(unit_name(shown_unit(1)), c.unit_X);
  EXPECT_STREQ(unit_name(shown_unit(2)), c.unit_Y);
  // Each row says the unit its value is in, at columns 13-14.
  EXPECT_EQ(pc::screen_text(10, 13, 2), c.unit_X);
  EXPECT_EQ(pc::screen_text(12, 13, 2), c.unit_Y);
  // The frame marks a converting axis as it always has.
  EXPECT_EQ(pc::screen_text(10, 31, 1), counter_X.unit_mode != 0 ? "C" : " ");
  // Only X is compared on the way back: with mixed bases Y follows X's unit and need not return to
  // its first value.
  keys({'i'});
  EXPECT_EQ(shown(10), c.before_X);  // and back
}

constexpr int16_t in = kBaseInch, mm = kBaseMm;

// 1 inch shows as 25.4000 mm. In ConversionImpliesMmBase mode 2 outranks X's inch base, so 100 is
// taken as mm and first shows 100 / 25.4 = 3.9370. In the mixed row X goes from 2 inches to
// 50.8000 mm, while Y is already in mm and keeps 2.0000.
INSTANTIATE_TEST_SUITE_P(
    Cases, InchMmKey,
    ::testing::Values(
        InchMmCase{"InchBaseToMm", in, 0, in, 0, 1.0L, "1.0000", "25.4000", "25.4000", "mm", "mm"},
        InchMmCase{"InchBaseBackToInch", in, 1, in, 1, 1.0L, "25.4000", "1.0000", "1.0000", "in", "in"},
        InchMmCase{"MmBaseToInch", mm, 0, mm, 0, 25.4L, "25.4000", "1.0000", "1.0000", "in", "in"},
        InchMmCase{"ConversionImpliesMmBase", in, 2, mm, 2, 100.0L, "3.9370", "100.0000", "100.0000", "mm", "mm"},
        // Mixed bases: X decides, and every axis then shows X's new unit.
        InchMmCase{"MixedFollowTheFirstAxis", in, 0, mm, 0, 2.0L, "2.0000", "50.8000", "2.0000", "mm", "mm"}),
    [](const auto& p) { return std::string(p.param.name); });

// With X rotary, Y is the first linear axis: it goes from mm to inches and Z, already in inches,
// must stay. Toggling each axis by itself would put Z in mm.
TEST_F(UnitsTest, RotaryAxisIsLeftAndDoesNotDecide) {
  rotary_X = 1;
  counter_Y.unit_mode = 1;  // Y shows mm
  show();
  keys({'i'});
  EXPECT_EQ(counter_X.unit_mode, 0);
  EXPECT_EQ(counter_Y.unit_mode, 0);
  EXPECT_EQ(counter_Z.unit_mode, 0);  // follows Y: inches, its base
}

struct DiameterCase {
  const char* name;
  int16_t mode, unit_mode;
  long double position;
  const char* shown;
};

void PrintTo(const DiameterCase& c, std::ostream* out) { *out << c.name; }

class DiameterShown : public UnitsTest, public ::testing::WithParamInterface<DiameterCase> {};

TEST_P(DiameterShown, ShowsTwiceTheValue) {
  const DiameterCase& c = GetParam();
  mode = c.mode;
  // The first index is the mode less one, the second the axis less one. In mode B the zero comes
  // off before doubling: (1.25 - 0.25) * 2 = 2.0000.
  mode_zero[1][0] = 0.25L;  // mode B, X
  counter_X.unit_mode = c.unit_mode;
  encoder_X = encoder_Y = c.position;
  show();
  keys({'d', 'x'});
  EXPECT_EQ(shown(10), c.shown);
  EXPECT_EQ(pc::screen_text(10, 12, 1), "D");
  EXPECT_EQ(pc::screen_text(12, 12, 1), " ");
  EXPECT_EQ(diameter_X, 1);
  keys({'d', 'x'});
  EXPECT_EQ(pc::screen_text(10, 12, 1), " ");
  EXPECT_EQ(diameter_X, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiameterShown,
                         ::testing::Values(DiameterCase{"Master", 0, 0, 1.25L, "2.5000"},
                                           DiameterCase{"ModeB", 2, 0, 1.25L, "2.0000"},
                                           DiameterCase{"InchToMm", 0, 1, 0.5L, "25.4000"},
                                           DiameterCase{"Negative", 0, 0, -0.0005L, "-0.0010"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(UnitsTest, ZeroInDiameterModeReadsZero) {
  diameter_X = 1;
  encoder_X = 3.0L;
  show();
  keys({0, 59});  // F1 in Master Mode
  EXPECT_EQ(shown(10), "0.0000");
  keys({' '});  // mode A
  encoder_X = 3.5L;
  // The encoder is written directly here, so the flag has to tell the next pass that X needs
  // drawing again.
  counter_X.changed = 1;
  ASSERT_TRUE(readout_pass());
  EXPECT_EQ(shown(10), "7.0000");
  keys({0, 59});
  EXPECT_EQ(shown(10), "0.0000");
  encoder_X = 3.75L;
  counter_X.changed = 1;
  ASSERT_TRUE(readout_pass());
  EXPECT_EQ(shown(10), "0.5000");  // a quarter moved reads as half a diameter
}

TEST_F(UnitsTest, DiameterQuestionFitsItsRow) {
  show();
  // No answer is queued, so the pass throws while the question is still on the screen to be read.
  pc::push_key('d');
  EXPECT_THROW(readout_pass(), KeysRanOut);
  const std::string question = pc::screen_text(18, 1, 40);
  EXPECT_NE(question.find("Diameter for which axis? X, Y or Z"), std::string::npos) << question;
  EXPECT_EQ(pc::screen_text(19, 1, 40), std::string(40, ' '));
}

TEST_F(UnitsTest, RotaryAxisHasNoDiameter) {
  rotary_Z = 1;
  show();
  keys({'d', 'z'});
  EXPECT_EQ(diameter_Z, 0);
  EXPECT_NE(pc::screen_row(18).find("No diameter on a rotary axis"), std::string::npos);
}

}  // namespace

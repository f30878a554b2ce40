/*
 * Checks what draw_readout_frame() leaves on the headless 40-column screen and in the axis
 * settings. The tests set globals after the fixture's set-up, draw, and read characters and
 * colours back by row and column, both counted from 1; rows 10, 12 and 14 belong to X, Y and Z.
 * Title changes go through readout_pass() with a pushed key. Drawing also writes to the state: it
 * sets the changed flags and applies the rotary rule to an axis's settings. The shortening of long
 * error counts is checked apart, without a screen.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "platform/pc/cpu.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

#include "screen_fixture.h"
#include "case_name.h"

namespace {

class ReadoutFrameTest : public ScreenTest {
 protected:
  // The base set-up runs first, so the flag set after it is the one a test starts with.
  void SetUp() override {
    ScreenTest::SetUp();
    irq_on = 1;  // no port reads; no interrupt is ever delivered here
  }
};

// Text-mode attributes: the high four bits are the background, black in all four here, and the low
// four the foreground.
constexpr uint8_t kGrey = 0x07, kYellow = 0x0E, kWhite = 0x0F, kRed = 0x04;

TEST_F(ReadoutFrameTest, DrawsTitleLettersFieldsAndKeyBar) {
  draw_readout_frame();
  EXPECT_EQ(pc::video_mode(), pc::VideoMode::text40);
  EXPECT_EQ(pc::screen_text(2, 14, 11), "Master Mode");
  EXPECT_EQ(pc::screen_attr(2, 14), kYellow);
  for (int row : {10, 12, 14}) {
    EXPECT_EQ(pc::screen_attr(row, 10), kYellow);
    EXPECT_EQ(pc::screen_text(row, 16, 12), std::string(12, ' '));
    // A blank cell has a colour too, so the white value field can only be told by its attributes.
    // Grey at column 28 shows that it ends at 27.
    for (int col = 16; col <= 27; ++col) EXPECT_EQ(pc::screen_attr(row, col), kWhite) << row << "," << col;
    EXPECT_EQ(pc::screen_attr(row, 28), kGrey);
    EXPECT_EQ(pc::screen_text(row, 35, 2), "E0");
    EXPECT_EQ(pc::screen_attr(row, 35), kGrey);
  }
  // All 40 cells: 9 blanks, the letter and unit in columns 10 to 14, 20 blanks, then E0 from
  // column 35.
  EXPECT_EQ(pc::screen_row(10), std::string(9, ' ') + "X  in" + std::string(20, ' ') + "E0    ");
  EXPECT_EQ(pc::screen_char(12, 10), 'Y');
  EXPECT_EQ(pc::screen_char(14, 10), 'Z');
  EXPECT_EQ(pc::screen_row(25), " X  Y  Z      Mode      Rotary      Esc ");
  std::string attrs;
  for (int col = 1; col <= 40; ++col) attrs += pc::screen_attr(25, col) == kRed ? 'r' : '.';
  // Red runs from column 1 through the axis letters to the M of Mode at 15, then marks the R of
  // Rotary at 25 and Esc at 37 to 39.
  EXPECT_EQ(attrs, "rrrrrrrrrrrrrrr.........r...........rrr.");
}

TEST_F(ReadoutFrameTest, SetsEveryAxisChanged) {
  draw_readout_frame();
  EXPECT_EQ(counter_X.changed, 1);
  EXPECT_EQ(counter_Y.changed, 1);
  EXPECT_EQ(counter_Z.changed, 1);
}

// Five presses go through modes A to D and back to Master Mode. The titles are all 11 cells wide,
// blanks included, so a new one covers the one before.
TEST_F(ReadoutFrameTest, SpaceAndMCycleTheTitles) {
  const char* titles[] = {"  Mode A   ", "  Mode B   ", "  Mode C   ", "  Mode D   ", "Master Mode"};
  for (int key : {' ', 'm'}) {
    // Set again for the second key, so that its cycle starts from Master Mode even if the first
    // one went wrong.
    mode = 0;
    draw_readout_frame();
    for (const char* title : titles) {
      pc::push_key(key);
      ASSERT_TRUE(readout_pass());
      EXPECT_EQ(pc::screen_text(2, 14, 11), title) << "key " << key;
    }
  }
}

// The titles belong to modes 0 to 4. With 7 the title row stays blank, and the space key must not
// pull the mode back into the cycle.
TEST_F(ReadoutFrameTest, ModeOutsideTheSetsShowsNoTitleAndStays) {
  mode = 7;
  draw_readout_frame();
  EXPECT_EQ(pc::screen_row(2), std::string(40, ' '));
  pc::push_key(' ');
  readout_pass();
  EXPECT_EQ(mode, 7);
}

struct LetterCase {
  const char* name;
  int16_t rotary, unit_mode, backlash_on, errors_shown;
  int32_t errors;
  // Column 31 holds C for conversion, 33 holds B for backlash or R for rotary, 35 the E, and 36 to
  // 40 its count. B and R can share a cell because the rotary rule switches backlash off.
  const char* columns_31_to_40;
};

class FrameLetters : public ReadoutFrameTest, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(FrameLetters, StatusColumns) {
  const LetterCase& c = GetParam();
  rotary_Y = c.rotary;
  counter_Y.unit_mode = c.unit_mode;
  backlash_Y.on = c.backlash_on;
  counter_Y.errors_shown = c.errors_shown;
  counter_Y.errors = c.errors;
  draw_readout_frame();
  EXPECT_EQ(pc::screen_text(12, 31, 10), c.columns_31_to_40);
  EXPECT_EQ(pc::screen_row(13), std::string(40, ' '));  // nothing runs on
  EXPECT_EQ(pc::screen_attr(12, 31), kGrey);
  EXPECT_EQ(pc::screen_attr(12, 33), kGrey);
}

// Plain has 5 errors but errors_shown 0, so no E appears; Rotary has the same 0 and still shows
// E12, because the rule sets it to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLetters,
    ::testing::Values(
        LetterCase{"Plain", 0, 0, 0, 0, 5, "          "},
        LetterCase{"ErrorsShown", 0, 0, 0, 1, 0, "    E0    "},
        LetterCase{"ConversionAndBacklash", 0, 1, 1, 0, 0, "C B       "},
        LetterCase{"MillimetreToInch", 0, 2, 0, 0, 0, "C         "},
        // Rotary forces errors on, conversion and backlash off.
        LetterCase{"Rotary", 1, 1, 1, 0, 12, "  R E12   "},
        LetterCase{"RotaryValueTwoIsNotForced", 2, 1, 1, 0, 0, "C B       "},
        LetterCase{"FiveDigitCount", 0, 0, 0, 1, 99999, "    E99999"},
        LetterCase{"SixDigitCountCut", 0, 0, 0, 1, 123456, "    E123k "},
        LetterCase{"LargestCount", 0, 0, 0, 1, INT32_MAX, "    E2147M"},
        LetterCase{"WrappedCount", 0, 0, 0, 1, INT32_MIN, "    E-2G  "}),
    [](const auto& p) { return std::string(p.param.name); });

// The draw writes the forced values into the settings themselves. Once rotary_Z is 0 again, a
// second draw does not bring the old ones back: the unit stays 1, not 0.0005.
TEST_F(ReadoutFrameTest, RotaryRuleForcesSettingsThatStayAfterRotaryOff) {
  unit_Z = 0.0005L;
  counter_Z.unit_mode = 1;
  counter_Z.errors_shown = 0;
  backlash_Z.on = 1;
  rotary_Z = 1;
  draw_readout_frame();
  EXPECT_EQ(unit_Z, 1.0L);
  EXPECT_EQ(counter_Z.errors_shown, 1);
  EXPECT_EQ(counter_Z.unit_mode, 0);
  EXPECT_EQ(backlash_Z.on, 0);
  rotary_Z = 0;
  draw_readout_frame();
  EXPECT_EQ(unit_Z, 1.0L);
  EXPECT_EQ(counter_Z.unit_mode, 0);
  EXPECT_EQ(backlash_Z.on, 0);
  EXPECT_EQ(unit_X, kDefaultUnit);  // other axes untouched
}

// The unit of each row at columns 13-14, the one its value is in once
// converted, in light grey; degrees on a rotary axis that shows an angle.
struct UnitCase {
  const char* name;
  int16_t base, unit_mode, rotary;
  int32_t counts_360;
  const char* unit;
};

class FrameUnit : public ReadoutFrameTest, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(FrameUnit, StandsBeforeTheValue) {
  const UnitCase& c = GetParam();
  base_unit_Y = c.base;
  counter_Y.unit_mode = c.unit_mode;
  rotary_Y = c.rotary;
  counts_360_Y = c.counts_360;
  draw_readout_frame();
  EXPECT_EQ(pc::screen_text(12, 13, 2), c.unit);
  EXPECT_EQ(pc::screen_attr(12, 13), kGrey);
  // Read from the counter after the draw, not from the case: Degrees asks for conversion 1, but
  // the rotary rule has cleared it by then, so no C may show.
  EXPECT_EQ(pc::screen_text(12, 31, 1), counter_Y.unit_mode != 0 ? "C" : " ");
  // X keeps its inches whatever Y is set to: a row takes the unit of its own axis.
  EXPECT_EQ(pc::screen_text(10, 13, 2), "in");
}

// 0xF8 is the degree sign in code page 437. With 0 counts per turn there is no angle to show, so
// both unit cells are blank.
INSTANTIATE_TEST_SUITE_P(Units, FrameUnit,
                         ::testing::Values(UnitCase{"Inches", kBaseInch, 0, 0, 720, "in"},
                                           UnitCase{"Millimetres", kBaseMm, 0, 0, 720, "mm"},
                                           UnitCase{"InchesConverted", kBaseInch, 1, 0, 720, "mm"},
                                           UnitCase{"MillimetresConverted", kBaseMm, 2, 0, 720, "in"},
                                           // The rotary rule switches the conversion off first.
                                           UnitCase{"Degrees", kBaseInch, 1, 1, 720, "\xF8 "},
                                           UnitCase{"NoAngleWithoutCounts", kBaseInch, 0, 1, 0, "  "}),
                         [](const auto& p) { return std::string(p.param.name); });

struct CountTextCase {
  int32_t errors;
  const char* text;
};

class ErrorCountText : public ::testing::TestWithParam<CountTextCase> {};

TEST_P(ErrorCountText, FitsFiveCells) {
  EXPECT_STREQ(error_count_text(GetParam().errors).text, GetParam().text);
}

// The minus sign takes one of the five cells, so 99999 fits in full but -10000 does not. Digits
// are cut, not rounded: 9999999 gives 9999k. The next unit is taken once the text would need a
// sixth cell: -1000000 would be -1000k and becomes -1M, and INT32_MIN would be -2147M and becomes
// -2G.
INSTANTIATE_TEST_SUITE_P(Counts, ErrorCountText,
                         ::testing::Values(CountTextCase{0, "0"}, CountTextCase{99999, "99999"},
                                           CountTextCase{100000, "100k"}, CountTextCase{9999999, "9999k"},
                                           CountTextCase{10000000, "10M"}, CountTextCase{INT32_MAX, "2147M"},
                                           CountTextCase{-9999, "-9999"}, CountTextCase{-10000, "-10k"},
                                           CountTextCase{-999999, "-999k"}, CountTextCase{-1000000, "-1M"},
                                           CountTextCase{-999999999, "-999M"}, CountTextCase{INT32_MIN, "-2G"}),
                         [](const auto& p) { return case_name(p.param.text); });

}  // namespace

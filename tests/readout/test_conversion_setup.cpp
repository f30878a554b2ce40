/*
 * Drives the conversion box with scripted keys on a headless 40-column screen and checks both what
 * it draws and which unit mode it leaves in the axis counter. Tests of the drawing let the script
 * run out, so the exception leaves the open box on the screen to be read back. Tests of the
 * outcome end the script in Esc, so the call returns and the mode can be compared. The mode is set
 * before the box opens, since the status words are drawn from it.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/setup/conversion_setup.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "screen_fixture.h"

namespace {

// Screen rows of the three items and the column of their status words.
constexpr int kConversionRow = 9;
constexpr int kInchToMmRow = 11;
constexpr int kMmToInchRow = 13;
constexpr int kStatusCol = 25;

class ConversionSetup : public ScreenTest {
 protected:
  // Background 1 marks the page, so that the attribute checks can tell it from the box (background
  // 7, title 6) and from the shadow (0).
  void SetUp() override {
    ScreenTest::SetUp();
    pc::set_video_mode(pc::VideoMode::text40);
    pc::text_background(1);
    pc::clear_window();
  }
  // The box for Y after `keys`, left open (the script runs out).
  static void run_open(const std::string& keys) {
    // The expected exception is itself a check: the box must still be waiting for a key once the
    // script is used up. Had it closed early, the call would return and the expectation fail.
    pc::push_text(keys.c_str());
    EXPECT_THROW(conversion_setup('y'), KeysRanOut);
  }
  // Three cells are read per item, so "On " includes its trailing blank. After a switch from "Off"
  // this shows that no letter of the longer word stays behind.
  static std::string status() {
    return pc::screen_text(kConversionRow, kStatusCol, 3) + "|" +
           pc::screen_text(kInchToMmRow, kStatusCol, 3) + "|" +
           pc::screen_text(kMmToInchRow, kStatusCol, 3);
  }
  // The second row is read from column 10, the box's left edge, so the six blanks before "on
  // first." belong to the expected text, which itself starts at column 16.
  static std::string message() {
    return pc::screen_text(15, 13, 15) + "|" + pc::screen_text(16, 10, 15);
  }
};

TEST_F(ConversionSetup, Box) {
  run_open("");
  EXPECT_EQ(pc::screen_text(5, 10, 20), "  Conversion setup  ");
  EXPECT_EQ(pc::screen_text(9, 10, 20), "   Conversion  Off  ");
  EXPECT_EQ(pc::screen_text(11, 10, 20), "   inch TO mm  Off  ");
  EXPECT_EQ(pc::screen_text(13, 10, 20), "   mm TO inch  Off  ");
  EXPECT_EQ(pc::screen_text(19, 10, 20), "                Esc ");
  const struct {
    int row, col;
    uint8_t attr;
  } colours[] = {
      {5, 10, 0x6F}, {5, 29, 0x6F},                 // title bar
      {9, 10, 0x70}, {9, 13, 0x74}, {9, 14, 0x70},  // item, hot letter
      {11, 13, 0x74}, {13, 13, 0x74}, {19, 26, 0x70},
      {9, 25, 0x7E}, {11, 27, 0x7E}, {13, 25, 0x7E},  // status words
  };
  // The high digit of an attribute is the background and the low one the text colour: 0x74 is a
  // red hot letter on the box's light grey, 0x7E a yellow status word.
  for (const auto& c : colours) {
    EXPECT_EQ(pc::screen_attr(c.row, c.col), c.attr) << c.row << "," << c.col;
  }
  // The shadow: one column right and one row below the body, in black.
  for (int row = 5; row <= 20; ++row) EXPECT_EQ(pc::screen_attr(row, 30) >> 4, 0) << row;
  // Column 30 is included because the corner cell below and to the right of the body is shadow
  // too.
  for (int col = 10; col <= 30; ++col) EXPECT_EQ(pc::screen_attr(20, col) >> 4, 0) << col;
  // Around it the page stays.
  EXPECT_EQ(pc::screen_attr(4, 10) >> 4, 1);
  EXPECT_EQ(pc::screen_attr(5, 31) >> 4, 1);
  EXPECT_EQ(pc::screen_attr(21, 10) >> 4, 1);
  EXPECT_EQ(pc::screen_attr(5, 9) >> 4, 1);
}

TEST_F(ConversionSetup, StatusWords) {
  // Mode 3 is neither off nor a known direction, and leaves all three words blank.
  const struct {
    int16_t unit_mode;
    const char* shown;
  } cases[] = {{0, "Off|Off|Off"}, {1, "On |On |Off"}, {2, "On |Off|On "}, {3, "   |   |   "}};
  for (const auto& c : cases) {
    // The case before left its box open on the screen, so each one starts again from a fresh page.
    SetUp();
    counter_Y.unit_mode = c.unit_mode;
    run_open("");
    EXPECT_EQ(status(), c.shown) << c.unit_mode;
  }
}

// Whole visits, ending in Esc: `keys` must close the box by themselves, so
// a key that clears the message is handled exactly once, as the next key.
struct KeyCase {
  const char* name;
  int16_t before;
  const char* keys;
  int16_t after;
  int16_t base = kBaseInch;  // what Y counts in
};

class ConversionKeys : public ConversionSetup, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ConversionKeys, SetTheMode) {
  const KeyCase& c = GetParam();
  counter_Y.unit_mode = c.before;
  base_unit_Y = c.base;
  pc::push_text(c.keys);
  // Returns only if the keys close the box; a script that falls short throws KeysRanOut and fails
  // the test.
  conversion_setup('y');
  EXPECT_EQ(counter_Y.unit_mode, c.after);
  EXPECT_EQ(counter_X.unit_mode + counter_Z.unit_mode, 0);
}

// In "icm" the i is refused, c clears the message and switches on (mode 1), and m then gives 2. If
// c were swallowed with the message, m would be refused and the mode stay 0. In "ic" a c handled
// twice would switch on and off again, also ending at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionKeys,
    ::testing::Values(KeyCase{"OnStartsWithInchToMm", 0, "c\x1b", 1},
                      KeyCase{"InchRefusedThenCSwitchesOn", 0, "ic\x1b", 1},
                      KeyCase{"MmRefusedThenEscCloses", 0, "m\x1b", 0},
                      KeyCase{"RefusedTwiceThenEsc", 0, "ii\x1b", 0},
                      KeyCase{"RefusedThenM", 0, "icm\x1b", 2},
                      KeyCase{"OffFromMmToInch", 2, "c\x1b", 0},
                      KeyCase{"OnAgainIsInchToMm", 2, "cc\x1b", 1},
                      KeyCase{"InchToMmStays", 1, "i\x1b", 1},
                      KeyCase{"MmToInch", 1, "m\x1b", 2},
                      KeyCase{"MmToInchStays", 2, "m\x1b", 2},
                      KeyCase{"BackToInchToMm", 2, "i\x1b", 1},
                      KeyCase{"CapitalsDoNothing", 0, "CIM\x1b", 0},
                      KeyCase{"HandEditedOff", 3, "c\x1b", 0},
                      KeyCase{"HandEditedIgnoresDirections", 3, "im\x1b", 3},
                      // An axis counting millimetres converts them to inches:
                      // inch TO mm would multiply millimetres by 25.4.
                      KeyCase{"OnStartsWithMmToInchOnAMmAxis", 0, "c\x1b", 2, kBaseMm},
                      KeyCase{"OffAndOnAgainOnAMmAxis", 2, "cc\x1b", 2, kBaseMm},
                      KeyCase{"RefusedThenOnOnAMmAxis", 0, "ic\x1b", 2, kBaseMm}),
    [](const auto& p) { return std::string(p.param.name); });

// The second half checks the other end of the message: the key that clears it blanks both rows in
// the box's own background, 7, and still does its work, turning conversion on.
TEST_F(ConversionSetup, RefusalMessageWaitsForAKey) {
  run_open("m");
  EXPECT_EQ(message(), "Turn Conversion|      on first.");
  EXPECT_EQ(pc::screen_attr(15, 13), 0x7E);
  EXPECT_EQ(counter_Y.unit_mode, 0);

  SetUp();
  run_open("ic");
  EXPECT_EQ(message(), std::string(15, ' ') + "|" + std::string(15, ' '));
  EXPECT_EQ(pc::screen_attr(16, 10) >> 4, 7);
  EXPECT_EQ(status(), "On |On |Off");
}

// Row 25, column 40 is the last cell of the screen, well outside the box. The Q must land exactly
// there and in text colour 7, so neither the box's bounds nor its colours may outlast it.
TEST_F(ConversionSetup, ClosingGivesBackTheWholeScreen) {
  pc::push_keys({'c', kEsc});
  conversion_setup('x');
  pc::set_position(25, 40);
  pc::write_text("Q");
  EXPECT_EQ(pc::screen_char(25, 40), 'Q');
  EXPECT_EQ(pc::screen_attr(25, 40) & 0x0F, 7);
  EXPECT_EQ(counter_X.unit_mode, 1);
}

}  // namespace

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/setup/angle_entry.h"
#include "screen_fixture.h"
#include "case_name.h"

namespace {

constexpr long double kCancel = -99999;
// The seconds factor: 1/3600 to 13 digits, the nearest double, widened.
constexpr long double K = (long double)0.0002777777778;
constexpr const char* kPrompt = "   Enter degrees, minutes, seconds\n   Seperate by comas and no spaces\n";

class AngleEntry : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    pc::set_video_mode(pc::VideoMode::text40);
  }
  static long double enter(const std::vector<int>& keys) {
    for (int k : keys) pc::push_key(k);
    return angle_entry(kPrompt, 19, 1, 22, 15);
  }
};

std::vector<int> typed(const char* text, std::vector<int> tail = {kEnter}) {
  std::vector<int> keys;
  for (const char* p = text; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

struct ParseCase {
  const char* name;
  std::vector<int> keys;
  long double degrees;  // exact, in the 80-bit order of operations
  double about;         // what it means
};

class AngleEntryParse : public AngleEntry, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(AngleEntryParse, AnswersDegrees) {
  const ParseCase& c = GetParam();
  const long double answer = enter(c.keys);
  EXPECT_EQ(answer, c.degrees);
  EXPECT_NEAR(static_cast<double>(answer), c.about, 1e-9 * std::max(1.0, std::fabs(c.about)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AngleEntryParse,
    ::testing::Values(
        ParseCase{"DegreesMinutesSeconds", typed("12,30,45"), ((45 * K) + ((60 * 30.0L) * K)) + 12, 12.5125},
        ParseCase{"ZeroDegreesIsStillDegrees", typed("0,30,0"), ((0 * K) + ((60 * 30.0L) * K)) + 0, 0.5},
        ParseCase{"OneCommaMeansMinutes", typed("12,30"), ((60 * 30.0L) * K) + 12, 12.5},
        ParseCase{"Degrees", typed("45"), 45.0L, 45},
        ParseCase{"Empty", {kEnter}, 0.0L, 0},
        ParseCase{"ThreeCommas", typed("1,2,3,4"), kCancel, -99999},
        ParseCase{"EmptyMinutes", typed("1,,3"), ((3 * K) + ((60 * 0.0L) * K)) + 1, 1 + 3 / 3600.0},
        ParseCase{"EmptyDegrees", typed(",30"), ((60 * 30.0L) * K) + 0, 0.5},
        ParseCase{"TrailingComma", typed("12,"), ((60 * 0.0L) * K) + 12, 12},
        // The eleventh character ends the entry; the first ten count.
        ParseCase{"ElevenDigits", typed("12345678901", {}), 1234567890.0L, 1234567890},
        ParseCase{"TenThenEnter", typed("1234567890"), 1234567890.0L, 1234567890},
        ParseCase{"BackspaceCorrects", {'1', '2', kBackspace, '3', kEnter}, 13.0L, 13},
        ParseCase{"BackspaceOnEmpty", {kBackspace, kBackspace, '7', kEnter}, 7.0L, 7},
        ParseCase{"OthersIgnored", {'4', 'a', '.', '-', ' ', 0, 75, '5', kEnter}, 45.0L, 45},
        ParseCase{"Esc", typed("12,30", {kEsc}), kCancel, -99999},
        // A whole degrees or minutes field must fit 16 bits; one that does
        // not is refused like Esc rather than cut to another angle.
        ParseCase{"LargestDegrees", typed("32767,0"), ((60 * 0.0L) * K) + 32767, 32767},
        ParseCase{"DegreesTooLarge", typed("32768,0"), kCancel, -99999},
        ParseCase{"MinutesTooLarge", typed("0,40000,0"), kCancel, -99999},
        ParseCase{"FiveDigitDegrees", typed("99999,1"), kCancel, -99999},
        // Only whole fields are 16-bit: the last one is a real.
        ParseCase{"LargeLastField", typed("40000"), 40000.0L, 40000},
        ParseCase{"LargeMinutesAsLast", typed("0,40000"), ((60 * 40000.0L) * K) + 0, 40000 / 60.0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(AngleEntry, MinutesUseTheThirteenDigitFactor) {
  // The factor lies just above 1/3600, so 30 minutes come out just above
  // half a degree; nothing rounds that away.
  EXPECT_GT(enter(typed("0,30")), 0.5L);
}

TEST_F(AngleEntry, PromptAndEcho) {
  pc::text_background(7);
  pc::text_color(14);
  EXPECT_THROW(enter(typed("12,3", {})), KeysRanOut);
  EXPECT_EQ(pc::screen_row(19), "   Enter degrees, minutes, seconds      ");
  EXPECT_EQ(pc::screen_row(20), "   Seperate by comas and no spaces      ");
  EXPECT_EQ(pc::screen_text(22, 15, 5), "12,3 ");
  EXPECT_EQ(pc::screen_attr(22, 15), 0x7E);
  EXPECT_EQ(pc::cursor_row(), 22);
  EXPECT_EQ(pc::cursor_col(), 19);
}

TEST_F(AngleEntry, BackspaceBlanksTheLastCharacter) {
  EXPECT_THROW(enter({'1', '2', kBackspace}), KeysRanOut);
  EXPECT_EQ(pc::screen_text(22, 15, 3), "1  ");
  EXPECT_EQ(pc::cursor_col(), 16);
}

TEST_F(AngleEntry, BackspaceOnAnEmptyEntryChangesNothing) {
  pc::set_position(22, 14);
  pc::write_text("|");
  EXPECT_THROW(enter({kBackspace, kBackspace}), KeysRanOut);
  EXPECT_EQ(pc::screen_text(22, 14, 3), "|  ");
  EXPECT_EQ(pc::cursor_col(), 15);
}

TEST_F(AngleEntry, ElevenDigitsAreAllEchoedAndLaterKeysStay) {
  EXPECT_EQ(enter(typed("12345678901", {'9'})), 1234567890.0L);
  EXPECT_EQ(pc::screen_text(22, 15, 12), "12345678901 ");
  ASSERT_TRUE(pc::key_waiting());
  EXPECT_EQ(pc::read_key(), '9');
}

TEST_F(AngleEntry, EscLeavesLaterKeys) {
  EXPECT_EQ(enter(typed("5", {kEsc, '7'})), kCancel);
  EXPECT_EQ(pc::read_key(), '7');
}

// Text the editor never passes: parse_angle says so at the cursor and keeps
// the fields read before the bad character.
struct BadCase {
  const char* text;
  long double degrees;
};

class ParseAngleBad : public AngleEntry, public ::testing::WithParamInterface<BadCase> {};

TEST_P(ParseAngleBad, SaysSoAndKeepsWhatItRead) {
  pc::set_position(3, 2);
  EXPECT_EQ(parse_angle(GetParam().text), GetParam().degrees);
  EXPECT_EQ(pc::screen_text(3, 2, 25), "Bad input.  Shame on you!");
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseAngleBad,
                         ::testing::Values(BadCase{"-5", 0.0L},
                                           BadCase{"12.5", 0.0L},
                                           BadCase{"12,3x5", ((60 * 0.0L) * K) + 12},
                                           BadCase{"12,30,4 5", ((0 * K) + ((60 * 30.0L) * K)) + 12},
                                           // The commas after the stop still count.
                                           BadCase{"1,x,3,4", kCancel}),
                         [](const auto& p) { return "Typed_" + case_name(p.param.text); });

TEST_F(AngleEntry, ParseIgnoresDigitsBeyondTheField) {
  // Twelve characters a field; parse_angle alone can be given more.
  EXPECT_EQ(parse_angle("1234567890123456"), 123456789012.0L);
}

}  // namespace

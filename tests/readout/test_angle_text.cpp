#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "readout/display/angle_text.h"

namespace {

// Degrees, minutes, seconds as the text shows them: "D\xF8 M' S\" ".
std::string dms(int d, int m, int s) {
  return std::to_string(d) + "\xF8 " + std::to_string(m) + "' " + std::to_string(s) + "\" ";
}

struct AngleCase {
  const char* name;
  long double angle;
  std::string text;
};

class AngleTextTable : public ::testing::TestWithParam<AngleCase> {};

TEST_P(AngleTextTable, RoundsToTheNearestSecondThenSplits) {
  EXPECT_EQ(angle_text(GetParam().angle).text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Angles, AngleTextTable,
    ::testing::Values(
        AngleCase{"Ninety", 90.0L, dms(90, 0, 0)},
        AngleCase{"HalfDegree", 45.5L, dms(45, 30, 0)},
        AngleCase{"Fractions", 123.456L, dms(123, 27, 22)},
        AngleCase{"NegativeShowsNoSign", -10.5L, dms(10, 30, 0)},
        // Rounding carries into minutes and degrees; 360 stays 360.
        AngleCase{"JustBelowFullTurn", 359.9999L, dms(360, 0, 0)},
        AngleCase{"FullTurn", 360.0L, dms(360, 0, 0)},
        // Just below a whole second in binary: the second is not lost.
        AngleCase{"ThirtyThreePointThree", 33.3L, dms(33, 18, 0)},
        AngleCase{"ExtendedOnePointEight", 360.0L * 5 / 1000, dms(1, 48, 0)},
        AngleCase{"ExtendedPointThree", 360.0L * 1 / 1200, dms(0, 18, 0)},
        // To the nearer second, the same either side of zero.
        AngleCase{"OverHalfASecond", 10.0L + 0.51L / 3600, dms(10, 0, 1)},
        AngleCase{"OverHalfASecondNegative", -(10.0L + 0.51L / 3600), dms(10, 0, 1)},
        AngleCase{"UnderHalfASecond", 10.0L + 0.49L / 3600, dms(10, 0, 0)},
        AngleCase{"NegativeBelowOneDegree", -0.75L, dms(0, 45, 0)},
        // Beyond 16-bit whole degrees the parts stay true.
        AngleCase{"Beyond16Bits", 40000.5L, dms(40000, 30, 0)},
        AngleCase{"Negative16BitEdge", -32768.25L, dms(32768, 15, 0)},
        AngleCase{"TooLarge", 1e12L, std::string(kOverflowText)},
        AngleCase{"Infinite", std::numeric_limits<long double>::infinity(), std::string(kOverflowText)},
        AngleCase{"NotANumber", std::numeric_limits<long double>::quiet_NaN(), std::string(kOverflowText)}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AngleText, LongestTextFitsTheReadoutBuffer) {
  // A full revolution's longest text stays within 15 characters.
  EXPECT_LE(std::string(angle_text(-359.99999L).text).size(), 15u);
  EXPECT_LT(std::string(angle_text(-2147483647.5L).text).size(), sizeof(AngleText{}.text));
}

}  // namespace

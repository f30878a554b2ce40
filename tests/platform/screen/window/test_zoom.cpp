// The zoom's text from the readout's model: the title, one line an axis
// with the values' decimal points in one column, the columns after them
// only where some axis has something to show, the speed lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen/window/zoom.h"

namespace {

using namespace pc;
using namespace pc::window;

struct AxisCase {
  const char* value;
  const char* unit;
  const char* markers;
  const char* errors;
};
struct Case {
  const char* name;
  AxisCase axes[3];
  const char* holes;
  std::vector<std::string> lines;  // what the zoom shows, trailing spaces cut
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The model starts zeroed, so whatever a case leaves unset is zero. snprintf() cuts a text too
// long for its field and still ends it with a null.
ReadoutModel model_of(const Case& c) {
  ReadoutModel m{};
  std::snprintf(m.title, sizeof m.title, "Master Mode");
  std::snprintf(m.holes, sizeof m.holes, "%s", c.holes);
  for (int i = 0; i < 3; ++i) {
    ModelAxis& a = m.axes[i];
    a.letter = static_cast<char>('X' + i);
    a.attr = 0x0F;
    std::snprintf(a.value, sizeof a.value, "%s", c.axes[i].value);
    std::snprintf(a.unit, sizeof a.unit, "%s", c.axes[i].unit);
    std::snprintf(a.markers, sizeof a.markers, "%s", c.axes[i].markers);
    std::snprintf(a.errors, sizeof a.errors, "%s", c.axes[i].errors);
  }
  return m;
}

std::vector<std::string> lines_of(const ZoomText& t) {
  std::vector<std::string> out;
  for (int r = 0; r < t.lines; ++r) {
    std::string line;
    for (int c = 0; c < t.columns; ++c) line += static_cast<char>(t.cells[r][c].ch);
    // On a blank line find_last_not_of() gives npos; npos + 1 wraps to 0, so erase() empties the
    // line.
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  return out;
}

// The trailing underscore matters: a fixture called ZoomText would hide the type of that name,
// which the tests declare as t.
class ZoomText_ : public ::testing::TestWithParam<Case> {};

TEST_P(ZoomText_, ValuesStandOnOnePointColumn) {
  const Case& c = GetParam();
  ZoomText t;
  zoom_text(model_of(c), t);
  EXPECT_EQ(lines_of(t), c.lines);
}

// In the first case 1234 has the longest whole part, four characters from column 2, so the point
// column is 6: -12.345 starts at 3, 3.1 at 5, and 1234 leaves column 6 blank. In the last case the
// angle has no point, so its nine characters all stand left of the point column, which moves to
// 11.
INSTANTIATE_TEST_SUITE_P(
    Models, ZoomText_,
    ::testing::Values(
        Case{"mixed_signs_and_decimals",
             {{"-12.345", "", "", "E0"}, {"3.1", "", "", "E0"}, {"1234", "", "", "E0"}},
             "",
             {"Master Mode", "X  -12.345 E0", "Y    3.1   E0", "Z 1234     E0"}},
        Case{"units_markers_and_a_lost_count",
             {{"25.4000", "mm", "C", "E0"}, {"0.0000", "in", "C B", "E17"}, {"90.0000", "\xF8", "R", "E0"}},
             "",
             {"Master Mode", "X 25.4000 mm C   E0", "Y  0.0000 in C B E17", "Z 90.0000 \xF8  R   E0"}},
        Case{"errors_hidden_and_no_unit_take_no_column",
             {{"0.00", "", "", ""}, {"-0.50", "", "", ""}, {"7.25", "", "", ""}},
             "",
             {"Master Mode", "X  0.00", "Y -0.50", "Z  7.25"}},
        Case{"an_angle_without_a_point_and_a_pattern",
             {{"12\xF8" "30'05\"", "", "R", "E0"}, {"0.000000", "", "", ""}, {"-1", "", "", ""}},
             "Hole 3 of 8",
             {"Master Mode  Hole 3 of 8", "X 12\xF8" "30'05\"        R E0", "Y         0.000000", "Z        -1"}}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// Row 0 is the title, so axis i stands on row i + 1. With values like 1.0 the letter is in column
// 0, the point in 3, the last digit in 4 and, after a blank, the error text in 6: the point column
// + 3.
TEST(ZoomText, AttributesSayLetterValueAndALostCount) {
  Case c{"", {{"1.0", "", "", "E0"}, {"2.0", "", "", "E3"}, {"3.0", "", "", "E0"}}, "", {}};
  ReadoutModel m = model_of(c);
  m.axes[1].attr = 0x0A;  // a distance at its hole
  ZoomText t;
  zoom_text(m, t);
  EXPECT_EQ(t.cells[1][0].attr, 0x0E);                          // X's letter, yellow
  EXPECT_EQ(t.cells[2][zoom_point_column(m)].attr, 0x0A);       // Y's point, its colour
  EXPECT_EQ(t.cells[1][zoom_point_column(m) + 3].attr, 0x07);   // E0, plain
  EXPECT_EQ(t.cells[2][zoom_point_column(m) + 3].attr, 0x0C);   // E3, light red
}

}  // namespace

// The zoom's text from the readout's model: the title at half size, one
// line an axis at full size with the values' decimal points in one column,
// beside the values at half size the unit over the markers and E, then the
// speed lines and the readout's question or message at half size.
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
  const char* title_line;            // the half-size first line
  std::vector<std::string> values;   // each axis line at full size, one character a full cell
  std::vector<std::string> beside;   // beside each value: its unit line, then its markers and E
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

// The glyphs of one size that start on `line`, from column `from` on, as
// a text with one character a cell of that size; trailing blanks cut.
std::string text_on(const ZoomText& t, int line, int size, int from = 0) {
  std::string out;
  for (int i = 0; i < t.count; ++i) {
    const ZoomGlyph& g = t.glyphs[i];
    if (g.line != line || g.size != size || g.col < from) continue;
    const size_t at = static_cast<size_t>((g.col - from) / size);
    if (out.size() <= at) out.resize(at + 1, ' ');
    out[at] = static_cast<char>(g.cell.ch);
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

const ZoomGlyph* glyph_at(const ZoomText& t, int line, int col) {
  for (int i = 0; i < t.count; ++i)
    if (t.glyphs[i].line == line && t.glyphs[i].col == col) return &t.glyphs[i];
  return nullptr;
}

// The first half-size column right of the values.
int beside_column(const ZoomText& t) {
  int col = 0;
  for (int i = 0; i < t.count; ++i)
    if (t.glyphs[i].size == 2) col = std::max(col, t.glyphs[i].col + 2);
  return col + 1;
}

// The trailing underscore matters: a fixture called ZoomText would hide the type of that name,
// which the tests declare as t.
class ZoomText_ : public ::testing::TestWithParam<Case> {};

TEST_P(ZoomText_, ValuesStandOnOnePointColumn) {
  const Case& c = GetParam();
  ZoomText t;
  zoom_text(model_of(c), t);
  EXPECT_EQ(text_on(t, 0, 1), c.title_line);
  std::vector<std::string> values, beside;
  for (int axis = 0; axis < 3; ++axis) {
    const int line = 1 + 2 * axis;
    values.push_back(text_on(t, line, 2));
    beside.push_back(text_on(t, line, 1, beside_column(t)));
    beside.push_back(text_on(t, line + 1, 1, beside_column(t)));
  }
  EXPECT_EQ(values, c.values);
  EXPECT_EQ(beside, c.beside);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ZoomText_,
    ::testing::Values(
        Case{"mixed_signs_and_decimals",
             {{"-12.345", "", "", "E0"}, {"3.1", "", "", "E0"}, {"1234", "", "", "E0"}},
             "",
             "Master Mode",
             {"X  -12.345", "Y    3.1", "Z 1234"},
             {"", "E0", "", "E0", "", "E0"}},
        Case{"units_markers_revolutions_and_a_lost_count",
             {{"25.4000", "mm", "C", "E0"}, {"0.0000", "in", "C B", "E17"}, {"90.0000", "\xF8", "20 R", "E0"}},
             "",
             "Master Mode",
             {"X 25.4000", "Y  0.0000", "Z 90.0000"},
             {"mm", "C E0", "in", "C B E17", "\xF8", "20 R E0"}},
        Case{"errors_hidden_and_no_unit",
             {{"0.00", "", "", ""}, {"-0.50", "", "", ""}, {"7.25", "", "", ""}},
             "",
             "Master Mode",
             {"X  0.00", "Y -0.50", "Z  7.25"},
             {"", "", "", "", "", ""}},
        Case{"an_angle_without_a_point_and_a_pattern",
             {{"12\xF8" "30'05\"", "\xF8", "R", "E0"}, {"0.000000", "", "", ""}, {"-1", "", "", ""}},
             "Hole 3 of 8",
             "Master Mode  Hole 3 of 8",
             {"X 12\xF8" "30'05\"", "Y         0.000000", "Z        -1"},
             {"\xF8", "R E0", "", "", "", ""}}),
    [](const ::testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

TEST(ZoomText, AttributesSayLetterValueAndALostCount) {
  Case c{"", {{"1.0", "", "", "E0"}, {"2.0", "", "", "E3"}, {"3.0", "", "", "E0"}}, "", "", {}, {}};
  ReadoutModel m = model_of(c);
  m.axes[1].attr = 0x0A;  // a distance at its hole
  ZoomText t;
  zoom_text(m, t);
  ASSERT_NE(glyph_at(t, 1, 0), nullptr);
  EXPECT_EQ(glyph_at(t, 1, 0)->cell.attr, 0x0E);  // X's letter, yellow
  ASSERT_NE(glyph_at(t, 3, zoom_point_column(m)), nullptr);
  EXPECT_EQ(glyph_at(t, 3, zoom_point_column(m))->cell.ch, '.');
  EXPECT_EQ(glyph_at(t, 3, zoom_point_column(m))->cell.attr, 0x0A);  // Y's point, its colour
  const int beside = beside_column(t);
  EXPECT_EQ(glyph_at(t, 2, beside)->cell.attr, 0x07);  // E0, plain
  EXPECT_EQ(glyph_at(t, 4, beside)->cell.attr, 0x0C);  // E3, light red
}

// The speed lines and the question under the axes, at half size, a line
// a row as the readout's screen shows it.
TEST(ZoomText, SpeedLinesAndTheQuestionAtHalfSize) {
  Case c{"", {{"1.0000", "in", "", "E0"}, {"2.0000", "in", "", "E0"}, {"3.0000", "in", "", "E0"}}, "", "", {}, {}};
  ReadoutModel m = model_of(c);
  std::snprintf(m.speed[0], sizeof m.speed[0], "X 12.50 in/min");
  std::snprintf(m.speed[2], sizeof m.speed[2], "Z 0.00 in/min");
  std::snprintf(m.message[0], sizeof m.message[0], "Rotary for X encoder is already on.");
  std::snprintf(m.message[1], sizeof m.message[1], "Press any key to continue...");
  ZoomText t;
  zoom_text(m, t);
  std::vector<std::string> lines;
  for (int line = 7; line < t.lines; ++line) lines.push_back(text_on(t, line, 1));
  EXPECT_EQ(lines, (std::vector<std::string>{"X 12.50 in/min", "Z 0.00 in/min", "Rotary for X encoder is already on.",
                                             "Press any key to continue..."}));
  EXPECT_EQ(glyph_at(t, 9, 0)->cell.attr, 0x0E);  // yellow, as the readout asks
  for (int i = 0; i < t.count; ++i) {
    EXPECT_LE(t.glyphs[i].col + t.glyphs[i].size, t.columns);
    EXPECT_LE(t.glyphs[i].line + t.glyphs[i].size, t.lines);
  }
}

}  // namespace

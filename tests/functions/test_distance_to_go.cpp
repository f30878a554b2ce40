#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "platform/screen/serve/screen_text.h"
#include "platform/screen/serve/touch_keys.h"
#include "platform/screen/window/zoom.h"
#include "readout/functions/hole_pattern.h"
#include "readout/state/axes.h"
#include "readout/state/state.h"
#include "readout_fixture.h"

namespace {

constexpr int kPgDn = 81, kPgUp = 73, kF4 = 62;
constexpr uint8_t kWhiteOnBlack = 0x0F, kGreenOnBlack = 0x0A;

// Typing into a pattern form: each entry's characters, then Enter.
void typed(std::vector<int>& keys, const std::string& entry) {
  for (char c : entry) keys.push_back(c);
  keys.push_back(kEnter);
}
std::vector<int> circle_keys(const std::vector<std::string>& entries) {
  std::vector<int> keys = {'b'};
  for (const auto& e : entries) typed(keys, e);
  return keys;
}
// The six holes of a 100 circle from the centre (0, 0), starting at 0.
const std::vector<std::string> kSixHoles = {"0", "0", "100", "6", "0", "360"};

class DistanceToGo : public FunctionTest {
 protected:
  static std::string hole_row() { return pc::screen_row(4); }
  static std::string centred(const std::string& text) {
    const size_t left = (40 - text.size()) / 2;
    return std::string(left, ' ') + text + std::string(40 - left - text.size(), ' ');
  }
};

TEST_F(DistanceToGo, StartsAtTheFirstHole) {
  encoder_X = 1.0L;
  encoder_Y = 2.0L;
  encoder_Z = 3.0L;
  counter_X.errors = 5;
  enter();
  keys(circle_keys(kSixHoles));
  EXPECT_EQ(hole_row(), centred("Hole 1 of 6"));
  EXPECT_EQ(value(1), field("-49.0000"));
  EXPECT_EQ(value(2), field("2.0000"));
  EXPECT_EQ(value(3), field("3.0000"));  // Z as it was
  EXPECT_EQ(pc::screen_text(10, 35, 2), "E5");
  EXPECT_EQ(pc::screen_text(2, 14, 11), "Master Mode");
}

struct ShownCase {
  const char* name;
  int16_t unit_mode;
  long double x, y;  // the machine's position, in its own unit
  std::vector<std::string> entries;
  int hole;
  const char* shown_x;
  const char* shown_y;
};
void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }

class DistanceShown : public DistanceToGo, public ::testing::WithParamInterface<ShownCase> {};

// The readout's text for each hole, inch and mm display, against values
// worked out apart from the code.
TEST_P(DistanceShown, AsTheReadoutShowsIt) {
  const ShownCase& c = GetParam();
  counter_X.unit_mode = counter_Y.unit_mode = c.unit_mode;
  encoder_X = c.x;
  encoder_Y = c.y;
  enter();
  keys(circle_keys(c.entries));
  for (int k = 1; k < c.hole; ++k) keys({0, kPgDn});
  EXPECT_EQ(value(1), field(c.shown_x));
  EXPECT_EQ(value(2), field(c.shown_y));
}

const std::vector<std::string> kQuarter = {"0", "0", "100", "5", "45", "90"};
const std::vector<std::string> kLineAt30 = {"0", "0", "30", "10", "4"};

INSTANTIATE_TEST_SUITE_P(
    Holes, DistanceShown,
    ::testing::Values(
        ShownCase{"Inch2", 0, 1, 1, kSixHoles, 2, "-24.0000", "-42.3013"},
        ShownCase{"Inch5", 0, 1, 1, kSixHoles, 5, "26.0000", "44.3013"},
        ShownCase{"Mm2", 1, 1, 1, kSixHoles, 2, "0.4000", "-17.9013"},
        ShownCase{"Mm4", 1, 1, 1, kSixHoles, 4, "75.4000", "25.4000"},
        // 25.4 x 1.7047 is 43.29938 mm: 0.0019 short of the hole.
        ShownCase{"MmNearlyThere", 1, 0.984252L, 1.7047L, kSixHoles, 2, "0.0000", "-0.0019"},
        ShownCase{"QuarterArc2", 0, 0, 0, kQuarter, 2, "-19.1342", "-46.1940"},
        ShownCase{"QuarterArc3", 0, 0, 0, kQuarter, 3, "0.0000", "-50.0000"},
        ShownCase{"QuarterArcWrapsBack", 0, 0, 0, kQuarter, 6, "-35.3553", "-35.3553"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DistanceToGo, LineOfHoles) {
  enter();
  std::vector<int> k = {'l'};
  for (const char* e : {"1", "2", "30", "10", "4"}) typed(k, e);
  keys(k);
  EXPECT_EQ(hole_row(), centred("Hole 1 of 4"));
  keys({0, kPgDn, 0, kPgDn});  // hole 3: (1 + 17.3205, 2 + 10)
  EXPECT_EQ(value(1), field("-18.3205"));
  EXPECT_EQ(value(2), field("-12.0000"));
}

// At the hole, minus zero is shown as zero and the field turns green; the
// bell rings once, when the second axis arrives.
TEST_F(DistanceToGo, ArrivingTurnsGreenAndRingsOnce) {
  enter();
  keys(circle_keys(kSixHoles));
  keys({0, kPgDn});  // (25, 43.30127)
  EXPECT_EQ(pc::screen_attr(10, 16), kWhiteOnBlack);
  const uint64_t bells = pc::bells_rung();
  encoder_X = 25.00004L;  // -> "0.0000"
  counter_X.changed = 1;
  readout_pass();
  EXPECT_EQ(value(1), field("0.0000"));
  EXPECT_EQ(pc::screen_attr(10, 16), kGreenOnBlack);
  EXPECT_EQ(pc::screen_attr(10, 27), kGreenOnBlack);
  EXPECT_EQ(pc::bells_rung(), bells);
  encoder_Y = 43.30125L;  // prints as -0.0000
  counter_Y.changed = 1;
  readout_pass();
  EXPECT_EQ(value(2), field("0.0000"));
  EXPECT_EQ(pc::screen_attr(12, 16), kGreenOnBlack);
  EXPECT_EQ(pc::bells_rung(), bells + 1);
  counter_X.changed = counter_Y.changed = 1;
  readout_pass();
  EXPECT_EQ(pc::bells_rung(), bells + 1);
  encoder_X = 25.1L;
  counter_X.changed = 1;
  readout_pass();
  EXPECT_EQ(pc::screen_attr(10, 16), kWhiteOnBlack);
  EXPECT_EQ(pc::screen_attr(12, 16), kGreenOnBlack);
}

struct ViewCase {
  const char* name;
  std::vector<int> keys;
  const char* line;        // row 4
  const char* x, * y;      // the distances at the first hole or step
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> form_keys(int key, const std::vector<std::string>& entries) {
  std::vector<int> keys = {key};
  for (const auto& e : entries) typed(keys, e);
  return keys;
}
// Corner (10, 20), 3 rows of 4, 12.5 and 8 apart.
const std::vector<std::string> kGrid = {"10", "20", "3", "4", "12.5", "8", "0"};
// Round (50, 30), R 20 outside, a 6 cutter, 0 to 90 in 15 degree steps.
const std::vector<std::string> kOutsideArc = {"50", "30", "20", "0", "90", "0", "6", "15"};

class PatternViews : public DistanceToGo, public ::testing::WithParamInterface<ViewCase> {};

// The views follow the cells: the live view's snapshot carries the hole
// line and the distances, and the readout's model (which the zoom and the
// large digits draw) the hole line and the distance in its colour.
TEST_P(PatternViews, ShowTheLineAndTheDistances) {
  const ViewCase& c = GetParam();
  enter();
  keys(c.keys);
  EXPECT_EQ(hole_row(), centred(c.line));
  EXPECT_EQ(value(1), field(c.x));
  EXPECT_EQ(value(2), field(c.y));
  auto snap = std::make_unique<pc::ScreenSnapshot>();
  uint64_t generation = 0;
  pc::screen_snapshot(*snap, generation);
  const std::string json = pc::serve::screen_json(*snap);
  EXPECT_NE(json.find(centred(c.line)), std::string::npos);
  EXPECT_NE(json.find(c.x), std::string::npos);
  ASSERT_TRUE(snap->model_shown);
  EXPECT_STREQ(snap->model.holes, c.line);
  EXPECT_STREQ(snap->model.axes[0].value, c.x);
  EXPECT_STREQ(snap->model.axes[1].value, c.y);
  auto zoom = std::make_unique<pc::window::ZoomText>();
  pc::window::zoom_text(snap->model, *zoom);
  std::string top(static_cast<size_t>(zoom->columns), ' ');
  for (int i = 0; i < zoom->count; ++i)
    if (zoom->glyphs[i].line == 0) top[static_cast<size_t>(zoom->glyphs[i].col)] = static_cast<char>(zoom->glyphs[i].cell.ch);
  EXPECT_NE(top.find(c.line), std::string::npos) << top;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PatternViews,
    ::testing::Values(ViewCase{"Circle", circle_keys(kSixHoles), "Hole 1 of 6", "-50.0000", "0.0000"},
                      ViewCase{"Grid", form_keys('g', kGrid), "Hole 1 of 12", "-10.0000", "-20.0000"},
                      ViewCase{"Arc", form_keys('a', kOutsideArc), "Step 0 of 6", "-73.0000", "-30.0000"}),
    [](const auto& p) { return std::string(p.param.name); });

// The grid runs row by row, the second row back: hole 5 stands over hole 4.
TEST_F(DistanceToGo, GridRunsInAZigzag) {
  enter();
  keys(form_keys('g', kGrid));
  for (const auto& [hole, x, y] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"Hole 2 of 12", "-22.5000", "-20.0000"},
           {"Hole 3 of 12", "-35.0000", "-20.0000"},
           {"Hole 4 of 12", "-47.5000", "-20.0000"},
           {"Hole 5 of 12", "-47.5000", "-28.0000"},
           {"Hole 6 of 12", "-35.0000", "-28.0000"}}) {
    keys({0, kPgDn});
    EXPECT_EQ(hole_row(), centred(hole));
    EXPECT_EQ(value(1), field(x)) << hole;
    EXPECT_EQ(value(2), field(y)) << hole;
  }
}

// An arc's steps run from 0 (the start) to n (the end), and wrap; the
// served page's Hole + and Hole - keys step them as PgDn and PgUp do.
TEST_F(DistanceToGo, ArcStepsAndWraps) {
  enter();
  keys(form_keys('a', kOutsideArc));
  EXPECT_EQ(hole_row(), centred("Step 0 of 6"));
  keys({0, kPgUp});
  EXPECT_EQ(hole_row(), centred("Step 6 of 6"));
  EXPECT_EQ(value(1), field("-50.0000"));
  EXPECT_EQ(value(2), field("-53.0000"));
  keys(pc::serve::touch_key_codes("next-hole"));
  EXPECT_EQ(hole_row(), centred("Step 0 of 6"));
  keys(pc::serve::touch_key_codes("next-hole"));
  EXPECT_EQ(hole_row(), centred("Step 1 of 6"));
  EXPECT_EQ(value(1), field("-72.2163"));
  EXPECT_EQ(value(2), field("-35.9528"));
  keys(pc::serve::touch_key_codes("previous-hole"));
  EXPECT_EQ(hole_row(), centred("Step 0 of 6"));
}

TEST_F(DistanceToGo, TouchKeysStepAGrid) {
  enter();
  keys(form_keys('g', kGrid));
  keys(pc::serve::touch_key_codes("previous-hole"));
  EXPECT_EQ(hole_row(), centred("Hole 12 of 12"));
  EXPECT_EQ(value(1), field("-47.5000"));
  EXPECT_EQ(value(2), field("-36.0000"));
}

TEST_F(DistanceToGo, PageKeysWrapBothWays) {
  enter();
  keys(circle_keys(kSixHoles));
  for (const auto& [codes, shown] : std::vector<std::pair<std::vector<int>, const char*>>{
           {{0, kPgUp}, "Hole 6 of 6"},
           {{0, kPgDn}, "Hole 1 of 6"},
           {{'Q'}, "Hole 2 of 6"},
           {{'I'}, "Hole 1 of 6"},
           {{'I'}, "Hole 6 of 6"}}) {
    keys(codes);
    EXPECT_EQ(hole_row(), centred(shown)) << shown;
  }
}

// Esc ends the pattern and shows the set's own values; a second Esc leaves.
TEST_F(DistanceToGo, EscEndsThePatternThenLeaves) {
  encoder_X = 1.0L;
  enter();
  keys(circle_keys(kSixHoles));
  keys({kEsc});
  EXPECT_FALSE(pattern_running());
  EXPECT_EQ(hole_row(), std::string(40, ' '));
  EXPECT_EQ(value(1), field("1.0000"));
  pc::push_key(kEsc);
  EXPECT_FALSE(readout_pass());
}

struct KeyCase {
  const char* name;
  std::vector<int> codes;
  bool ends;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class PatternKeys : public DistanceToGo, public ::testing::WithParamInterface<KeyCase> {};

// Keys that act on the readings or open another screen end the pattern
// first and then act as always; help, the rotary question and a pattern
// form left with Esc keep it.
TEST_P(PatternKeys, EndOrKeepThePattern) {
  const KeyCase& c = GetParam();
  encoder_X = 2.0L;
  enter();
  keys(circle_keys(kSixHoles));
  keys(c.codes);
  EXPECT_EQ(pattern_running(), !c.ends);
  EXPECT_EQ(hole_row(), c.ends ? std::string(40, ' ') : centred("Hole 1 of 6"));
  EXPECT_EQ(value(1), field(c.ends ? "2.0000" : "-48.0000")) << "X as the set shows it";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PatternKeys,
    ::testing::Values(KeyCase{"F2ZeroesY", {0, 60}, true}, KeyCase{"LessThanZeroesY", {'<'}, true},
                      KeyCase{"NextSet", {' ', 'm', 'm', 'm', 'm'}, true},
                      KeyCase{"SetupScreen", {'y', kEsc}, true},
                      KeyCase{"HalfCancelled", {0, kF4, kEsc}, true},
                      KeyCase{"NewCircleLeftWithEsc", {'b', kEsc}, false},
                      KeyCase{"NewLineLeftWithEsc", {'l', kEsc}, false},
                      KeyCase{"NewCircleLeftAtItsSecondField", {'b', '5', kEnter, kEsc}, false},
                      KeyCase{"NewGridLeftWithEsc", {'g', kEsc}, false},
                      KeyCase{"NewArcLeftWithEsc", {'a', '5', kEnter, kEsc}, false},
                      KeyCase{"Help", {'h', kEsc}, false},
                      KeyCase{"RotaryQuestionCancelled", {'r', kEsc}, false},
                      KeyCase{"OtherKeys", {'q', 'M', 13}, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DistanceToGo, ZeroEndsThePatternThenZeroes) {
  encoder_X = 2.0L;
  enter();
  keys(circle_keys(kSixHoles));
  keys({0, 59});
  EXPECT_FALSE(pattern_running());
  EXPECT_EQ(encoder_X, 0.0L);
  EXPECT_EQ(value(1), field("0.0000"));
}

TEST_F(DistanceToGo, RefusedWhileXOrYIsRotary) {
  rotary_Y = 1;
  enter();
  keys({'b'});
  EXPECT_FALSE(pattern_running());
  EXPECT_EQ(pc::screen_row(18), centred("X and Y must be linear axes"));
  EXPECT_EQ(pc::screen_text(2, 14, 11), "Master Mode");
}

// A rotary question that makes X rotary ends the pattern: X then shows an
// angle, not a distance.
TEST_F(DistanceToGo, RotaryXEndsThePattern) {
  enter();
  keys(circle_keys(kSixHoles));
  keys({'r', 'x', kEsc});
  EXPECT_FALSE(pattern_running());
  EXPECT_EQ(hole_row(), std::string(40, ' '));
}

class PatternForm : public DistanceToGo {};

TEST_F(PatternForm, DrawsTheFormInTheSetupBox) {
  enter();
  pc::push_key('b');
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(5, 5, 31), padded("       Bolt Hole Circle", 31));
  EXPECT_EQ(pc::screen_attr(5, 5), 0x1F);  // white on blue
  EXPECT_EQ(pc::screen_text(7, 7, 8), "Centre X");
  EXPECT_EQ(pc::screen_attr(7, 7), 0x70);  // black on grey
  EXPECT_EQ(pc::screen_text(12, 23, 5), "360  ");
  EXPECT_EQ(pc::screen_attr(12, 23), 0x7E);  // yellow on grey
  EXPECT_EQ(pc::screen_text(7, 5, 1), "\x10");
  EXPECT_EQ(pc::screen_text(16, 15, 9), "Centre X ");
  EXPECT_TRUE(pc::cursor_visible());
}

// Enter on an empty entry keeps the shown value: a second run through the
// form with Enter alone starts the same pattern.
TEST_F(PatternForm, EmptyEntriesKeepTheShownValues) {
  enter();
  keys(circle_keys({"10", "-5", "40", "3", "90", "360"}));
  const HolePoint first = hole_pattern.target;
  keys({kEsc});
  keys(circle_keys({"", "", "", "", "", ""}));
  ASSERT_TRUE(pattern_running());
  EXPECT_EQ(hole_pattern.holes, 3);
  EXPECT_EQ(hole_pattern.target.x, first.x);
  EXPECT_EQ(hole_pattern.target.y, first.y);
  EXPECT_NEAR(first.x, 10, 1e-15);
  EXPECT_NEAR(first.y, 15, 1e-15);
}

TEST_F(PatternForm, EscLeavesWithoutStarting) {
  enter();
  keys({'b', '5', kEnter, kEsc});
  EXPECT_FALSE(pattern_running());
  EXPECT_EQ(pc::screen_text(2, 14, 11), "Master Mode");
}

// A refused value is told on the message line and asked again.
TEST_F(PatternForm, RefusedValueIsAskedAgain) {
  std::vector<int> k = {'b'};
  for (const char* e : {"0", "0", "0"}) typed(k, e);  // diameter 0
  enter();
  for (int code : k) pc::push_key(code);
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(18, 5, 31), padded("   Diameter must be above 0", 31));
  EXPECT_EQ(pc::screen_attr(18, 8), 0x74);  // red on grey
  EXPECT_EQ(pc::screen_text(16, 15, 9), "Diameter ");
  pc::keyboard_clear();
  for (const char* e : {"20", "4", "0", "360"}) typed(k, e);
  enter();
  keys(k);
  ASSERT_TRUE(pattern_running());
  EXPECT_EQ(hole_pattern.holes, 4);
  EXPECT_NEAR(hole_pattern.target.x, 10, 1e-15);
}

// The form's field rows on the screen: box row 3 is screen row 7, the
// values at column 23.
std::string form_value(int field) {
  std::string text = pc::screen_text(7 + field, 23, 13);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The keys given, then the form waiting for the next entry.
void at_the_form(const std::vector<int>& codes) {
  for (int code : codes) pc::push_key(code);
  EXPECT_THROW(readout_pass(), KeysRanOut);
  pc::keyboard_clear();
}

// With the step angle typed, the cusp follows: "-" where the 15 degree
// cuts of a 6 cutter do not meet, its height for 10 degrees, in dark grey.
TEST_F(PatternForm, ArcShowsTheCuspItsStepsLeave) {
  enter();
  at_the_form(form_keys('a', {"50", "30", "20", "0", "90", "0", "6"}));
  EXPECT_EQ(pc::screen_text(19, 5, 31), padded(" Tab: step angle or cusp", 31));
  EXPECT_EQ(pc::screen_text(16, 13, 11), "Step angle ");
  enter();
  for (const auto& [step, steps, cusp] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"15", "Step 0 of 6", "-"}, {"10", "Step 0 of 9", "0.68051688447"}}) {
    std::vector<int> k = form_keys('a', {"", "", "", "", "", "", ""});
    typed(k, step);
    keys(k);
    ASSERT_TRUE(pattern_running());
    EXPECT_EQ(hole_row(), centred(steps));
    at_the_form({'a'});
    EXPECT_EQ(pc::screen_text(15, 7, 11), "Cusp height");
    EXPECT_EQ(form_value(8), cusp) << step;
    EXPECT_EQ(pc::screen_attr(15, 7), 0x78);   // dark grey on grey
    EXPECT_EQ(pc::screen_attr(15, 23), 0x78);
    EXPECT_EQ(pc::screen_attr(14, 23), 0x7E);  // the step angle typed: yellow
    enter();
  }
}

// Tab at the step angle: the cusp is typed instead, and the step angle
// follows (90 degrees in 56 equal steps for a cusp of 0.01).
TEST_F(PatternForm, TabTakesTheCuspHeight) {
  enter();
  std::vector<int> k = form_keys('a', {"-10", "5", "25", "0", "90", "1", "10"});
  k.push_back(9);
  typed(k, "0.01");
  keys(k);
  ASSERT_TRUE(pattern_running());
  EXPECT_EQ(hole_row(), centred("Step 0 of 56"));
  EXPECT_EQ(value(1), field("-10.0000"));
  EXPECT_EQ(value(2), field("-5.0000"));
  at_the_form({'a'});
  EXPECT_EQ(form_value(7), "1.60714285714");
  EXPECT_EQ(form_value(8), "0.01");
  EXPECT_EQ(pc::screen_attr(14, 23), 0x78);
  // Tab at the cusp goes back to the step angle, which is then asked.
  at_the_form({'a', kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, kEnter, 9});
  EXPECT_EQ(pc::screen_text(16, 13, 11), "Step angle ");
  EXPECT_EQ(pc::screen_text(14, 5, 1), "\x10");
}

// Tab at the spacing: the length from the first hole to the last is typed,
// and the spacing follows.
TEST_F(PatternForm, LineByItsLength) {
  enter();
  std::vector<int> k = form_keys('l', {"10", "5", "30"});
  k.push_back(9);
  typed(k, "5");
  typed(k, "80");
  keys(k);
  ASSERT_TRUE(pattern_running());
  EXPECT_EQ(hole_row(), centred("Hole 1 of 5"));
  keys({0, kPgDn});  // (10 + 20 cos 30, 5 + 10)
  EXPECT_EQ(value(1), field("-27.3205"));
  EXPECT_EQ(value(2), field("-15.0000"));
  at_the_form({'l'});
  EXPECT_EQ(form_value(3), "20");
  EXPECT_EQ(form_value(5), "80");
  EXPECT_EQ(pc::screen_attr(10, 23), 0x78);  // the spacing follows
  EXPECT_EQ(pc::screen_text(19, 5, 31), padded(" Tab: spacing or length", 31));
}

// A count that is not whole, or too large, is refused and asked again.
TEST_F(PatternForm, GridRefusesAndAsksAgain) {
  enter();
  for (const auto& [entries, message, prompt] :
       std::vector<std::tuple<std::vector<std::string>, const char*, const char*>>{
           {{"0", "0", "2.5"}, "Rows: a whole number", "Rows "},
           {{"0", "0", "100", "101"}, "At most 9999 holes in all", "Columns "},
           {{"0", "0", "2", "3", "0"}, "X spacing 0: one column only", "Spacing X "}}) {
    at_the_form(form_keys('g', entries));
    const size_t left = (31 - std::string(message).size()) / 2;
    EXPECT_EQ(pc::screen_text(18, 5, 31), padded(std::string(left, ' ') + message, 31));
    EXPECT_EQ(pc::screen_text(16, 24 - static_cast<int>(std::string(prompt).size()), std::string(prompt).size()), prompt);
    enter();
  }
  EXPECT_FALSE(pattern_running());
}

// A new pattern taken at its form replaces the one running.
TEST_F(DistanceToGo, NewPatternReplacesTheRunningOne) {
  enter();
  keys(circle_keys(kSixHoles));
  keys(circle_keys({"0", "0", "100", "4", "0", "360"}));
  ASSERT_TRUE(pattern_running());
  EXPECT_EQ(hole_row(), centred("Hole 1 of 4"));
}

// A hole count is a whole number: a fraction or a number beyond 16 bits is
// refused on the message line and asked again, then the form goes on.
struct HolesCase {
  const char* name;
  bool circle;
  const char* typed;
  const char* message;
};
void PrintTo(const HolesCase& c, std::ostream* os) { *os << c.name; }

class PatternFormHoles : public DistanceToGo, public ::testing::WithParamInterface<HolesCase> {};

TEST_P(PatternFormHoles, RefusesAndAsksAgain) {
  const HolesCase& c = GetParam();
  std::vector<int> k = {c.circle ? 'b' : 'l'};
  for (const char* e : {"0", "0", c.circle ? "100" : "0", c.circle ? c.typed : "10"}) typed(k, e);
  if (!c.circle) typed(k, c.typed);
  enter();
  for (int code : k) pc::push_key(code);
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_NE(pc::screen_text(18, 5, 31).find(c.message), std::string::npos) << pc::screen_text(18, 5, 31);
  EXPECT_EQ(pc::screen_text(16, 8, 16), "Number of holes ");
  EXPECT_FALSE(pattern_running());
  // The same keys again, and the rest of the form.
  pc::keyboard_clear();
  typed(k, "3");
  if (c.circle) {
    typed(k, "0");
    typed(k, "360");
  }
  enter();
  keys(k);
  ASSERT_TRUE(pattern_running());
  EXPECT_EQ(hole_pattern.holes, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternFormHoles,
    ::testing::Values(HolesCase{"CircleHalfHoles", true, "2.5", "Number of holes: a whole number"},
                      HolesCase{"CircleWrappedHoles", true, "65537", "Holes: 1 to 999"},
                      HolesCase{"LineHalfHoles", false, "2.5", "Number of holes: a whole number"},
                      HolesCase{"LineWrappedHoles", false, "65537", "Holes: 1 to 999"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

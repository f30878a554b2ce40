// The readout's model holds what its cells hold: in each situation, the
// title, each axis's value, unit, markers (with the revolutions and the
// active tool) and E, the hole line and the message rows as the screen shows
// them; and a question open stands in the model as asking.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "readout_fixture.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

namespace {

using ModelTest = FunctionTest;

std::unique_ptr<pc::ScreenSnapshot> snapshot() {
  auto snap = std::make_unique<pc::ScreenSnapshot>();
  uint64_t generation = 0;
  pc::screen_snapshot(*snap, generation);
  return snap;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Words of `text`, one blank between each.
std::string words(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// One axis as its row of cells says it, cut as a view of the model shows it.
struct Row {
  std::string value, unit, markers, errors;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) { *os << "[" << r.value << "|" << r.unit << "|" << r.markers << "|" << r.errors << "]"; }

Row cells_of(int axis) {
  const int row = kAxisRow[axis - 1];
  Row r{trimmed(pc::screen_text(row, kValueCol, kValueWidth)), trimmed(pc::screen_text(row, kUnitCol, 2)),
        words(pc::screen_text(row, 12, 1) + " " + pc::screen_text(row, kRevolutionsCol, 4)),
        trimmed(pc::screen_text(row, kErrorsCol, 6))};
  // The tool's mark stands on row 2 and is X's and Z's (not a rotary one's).
  const std::string tool = trimmed(pc::screen_text(2, 36, 5));
  if (!tool.empty() && axis != 2 && axis_by_number(axis).rotary != 1) r.markers = words(r.markers + " " + tool);
  return r;
}

Row model_of(const pc::ModelAxis& a) { return Row{a.value, a.unit, a.markers, a.errors}; }

void expect_model_is_the_cells(const std::string& what) {
  const auto snap = snapshot();
  ASSERT_TRUE(snap->model_shown) << what;
  const pc::ReadoutModel& m = snap->model;
  EXPECT_EQ(m.title, trimmed(pc::screen_text(2, 14, 11))) << what;
  EXPECT_EQ(m.holes, trimmed(pc::screen_row(4))) << what;
  for (int axis = 1; axis <= 3; ++axis) {
    EXPECT_EQ(model_of(m.axes[axis - 1]), cells_of(axis)) << what << ", axis " << axis;
    EXPECT_EQ(m.axes[axis - 1].letter, pc::screen_char(kAxisRow[axis - 1], 10)) << what;
  }
  std::vector<std::string> rows, lines;
  for (int row = 16; row <= 23; ++row)
    if (!trimmed(pc::screen_row(row)).empty()) rows.push_back(trimmed(pc::screen_row(row)));
  for (const auto& line : m.message)
    if (line[0]) lines.push_back(line);
  EXPECT_EQ(lines, rows) << what;
}

struct Situation {
  const char* name;
  std::function<void()> set_up;       // the records before the readout starts
  std::vector<std::vector<int>> keys;  // then each whole key (or a key and its answer)
};
void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

class ModelIsTheCells : public ModelTest, public ::testing::WithParamInterface<Situation> {};

TEST_P(ModelIsTheCells, AfterEveryKey) {
  const Situation& s = GetParam();
  s.set_up();
  enter();
  expect_model_is_the_cells("at the start");
  for (size_t i = 0; i < s.keys.size(); ++i) {
    keys(s.keys[i]);
    expect_model_is_the_cells("after key " + std::to_string(i + 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Situations, ModelIsTheCells,
    ::testing::Values(
        // Counts lost before: a zero (with a tool active, and in a set of
        // its own) shows E0, which the model must show too.
        Situation{"zero_with_a_tool_after_lost_counts",
                  [] {
                    counter_X.errors = 3;
                    counter_Z.errors = 2;
                    active_tool = 1;
                    tools[1] = Tool{0.25L, -0.5L};
                    encoder_X = 1.0L;
                  },
                  {{0, pc::kKeyF1}, {0, pc::kKeyF3}, {' '}, {0, pc::kKeyF1}, {' '}}},
        Situation{"rotary_with_revolutions",
                  [] {
                    rotary_Z = 1;
                    counts_360_Z = 8;
                    show_revs_Z = 1;
                    revolutions_Z = 20;
                    encoder_Z = 2;
                  },
                  {{' '}, {'m'}}},
        Situation{"diameter_conversion_backlash_and_cut_errors",
                  [] {
                    diameter_X = 1;
                    counter_Y.unit_mode = 1;
                    backlash_Y.on = 1;
                    counter_Z.errors = 123456;
                    base_unit_Z = kBaseMm;
                  },
                  {{'i'}}},
        Situation{"a_refusal_then_a_key",
                  [] { rotary_Y = 1; },
                  {{'b'}, {' '}}},
        Situation{"a_half_and_a_refused_half",
                  [] {
                    rotary_Z = 1;
                    encoder_X = 0.5L;
                  },
                  {{'>', 'x'}, {'>', 'z'}, {' '}}}),
    [](const auto& p) { return std::string(p.param.name); });

// A question stands in the model while it waits for its answer, and
// nothing of it is left once answered.
TEST_F(ModelTest, AQuestionIsAskedInTheModel) {
  struct Case {
    std::vector<int> keys;
    const char* question;
  };
  const Case cases[] = {
      {{'>'}, "Half of which axis? X, Y or Z"},
      {{'d'}, "Diameter for which axis? X, Y or Z"},
      {{'k'}, "Calibrate which axis? X, Y or Z"},
      {{'u'}, "Base unit of which axis? X, Y or Z"},
      {{'u', 'y'}, "Base unit of Y: in or mm"},
      {{'r'}, "For which axis? X, Y or Z"},
  };
  for (const Case& c : cases) {
    enter();
    for (int key : c.keys) pc::push_key(key);
    EXPECT_THROW(readout_pass(), KeysRanOut) << c.question;
    auto snap = snapshot();
    ASSERT_TRUE(snap->model_shown) << c.question;
    std::string asked;
    for (const auto& line : snap->model.message) asked = words(asked + " " + line);
    EXPECT_EQ(asked, c.question);
    EXPECT_TRUE(snap->model.asking) << c.question;
    expect_model_is_the_cells(c.question);
    pc::keyboard_clear();
    keys({'q'});  // no axis: nothing done
  }
  // Answered: no question, no leftover.
  enter();
  keys({'>', 'q'});
  auto snap = snapshot();
  EXPECT_FALSE(snap->model.asking);
  EXPECT_STREQ(snap->model.message[0], "");
}

// The rotary question's refusal, all its lines, with its key wait.
TEST_F(ModelTest, TheRotaryRefusalWaitsInTheModel) {
  rotary_X = 1;
  enter();
  pc::push_keys({'r', 'x'});
  EXPECT_THROW(readout_pass(), KeysRanOut);
  auto snap = snapshot();
  ASSERT_TRUE(snap->model_shown);
  EXPECT_STREQ(snap->model.message[0], "Rotary for X encoder is already on.");
  EXPECT_STREQ(snap->model.message[1], "Use the 'x' key to enter its setup.");
  EXPECT_STREQ(snap->model.message[2], "Press any key to continue...");
  EXPECT_TRUE(snap->model.asking);
  expect_model_is_the_cells("at the refusal");
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_fixture.h"
#include "readout/functions/tool_table.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "readout/store/vantor_cfg.h"

using frame_test::read_bytes;

namespace {

// Extended keys arrive as two codes, a 0 and then the key's own, and must be queued in that order.
constexpr int kDown[] = {0, 80};
constexpr int kUp[] = {0, 72};
constexpr int kDel[] = {0, 83};

class ToolTableTest : public FunctionFileTest {
 protected:
  void SetUp() override {
    FunctionFileTest::SetUp();
    diameter_X = 1;  // a lathe: X reads the diameter
    encoder_X = 1.0L;
    encoder_Z = -2.0L;
  }
  // The Tools screen with `codes`, from the readout, back on the readout.
  static void in_tools(const std::vector<int>& codes) {
    pc::push_key('t');
    for (int code : codes) pc::push_key(code);
    pc::push_key(kEsc);
    while (pc::key_waiting()) ASSERT_TRUE(readout_pass());
    ASSERT_TRUE(readout_pass());
  }
  static std::vector<int> down(int times) {
    std::vector<int> codes;
    for (int i = 0; i < times; ++i) codes.insert(codes.end(), std::begin(kDown), std::end(kDown));
    return codes;
  }
  // Ends with Enter, so one call answers one prompt.
  static std::vector<int> typed(const char* text) {
    std::vector<int> codes;
    for (const char* c = text; *c; ++c) codes.push_back(*c);
    codes.push_back(kEnter);
    return codes;
  }
  static std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> codes;
    for (const auto& part : parts) codes.insert(codes.end(), part.begin(), part.end());
    return codes;
  }
};

// A reading of 3 is a radius of 1.5, so the X offset is 1 - 1.5 = -0.5. For Z it is -2 - 0 = -2.
// Touching off also makes the tool active.
TEST_F(ToolTableTest, TouchingOffSetsTheReadings) {
  show();
  // Tool 1: X should read 3 (a diameter), Z 0.
  in_tools(join({down(1), {'s'}, typed("3"), typed("0")}));
  EXPECT_EQ(tools[1].x_offset, -0.5L);  // a radius
  EXPECT_EQ(tools[1].z_offset, -2.0L);
  EXPECT_EQ(active_tool, 1);
  EXPECT_EQ(shown(10), "3.0000");
  EXPECT_EQ(shown(14), "0.0000");
  EXPECT_EQ(shown(12), "0.0000");  // Y has no offset
  EXPECT_EQ(pc::screen_text(2, 36, 3), "T1 ");
  // Written at once.
  EXPECT_NE(read_bytes("vantor.cfg").find("\ntool_1_x = -0.5\n"), std::string::npos);
  // The newlines on both sides make this match a whole line of the file, not part of a longer
  // number.
  EXPECT_NE(read_bytes("vantor.cfg").find("\nactive_tool = 1\n"), std::string::npos);
}

TEST_F(ToolTableTest, EmptyEntriesKeepTheOffsets) {
  tools[2] = {0.125L, -1.0L};
  show();
  // Two bare Enters skip both entries, yet tool 2 still becomes active: X reads (1 - 0.125) * 2 =
  // 1.75.
  in_tools(join({down(2), {'s', kEnter, kEnter}}));
  EXPECT_EQ(tools[2].x_offset, 0.125L);
  EXPECT_EQ(tools[2].z_offset, -1.0L);
  EXPECT_EQ(shown(10), "1.7500");
}

TEST_F(ToolTableTest, EscDuringTouchOffChangesNothing) {
  show();
  // The 9 is typed but not entered, so Esc must drop it along with the whole touch-off.
  in_tools(join({down(1), {'s', '9', kEsc}}));
  EXPECT_EQ(tools[1].x_offset, 0);
  EXPECT_EQ(active_tool, 0);
  EXPECT_EQ(pc::screen_text(2, 36, 3), "   ");
}

TEST_F(ToolTableTest, DelClearsTheActiveTool) {
  tools[3] = {0.5L, 0.5L};
  active_tool = 3;
  show();
  EXPECT_EQ(pc::screen_text(2, 36, 2), "T3");
  // No arrow key is sent: the list opens on the active tool, so Del hits tool 3. Without an offset
  // X reads 1 * 2 again.
  in_tools({kDel[0], kDel[1]});
  EXPECT_EQ(tools[3].x_offset, 0);
  EXPECT_EQ(active_tool, 0);
  EXPECT_EQ(shown(10), "2.0000");
  EXPECT_EQ(pc::screen_text(2, 36, 2), "  ");
}

struct SwitchCase {
  const char* name;
  int16_t mode;
  int tool;
  const char *x, *z;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class ToolSwitch : public ToolTableTest, public ::testing::WithParamInterface<SwitchCase> {};

// Tool 1 read X 3 and Z 0 at (1, -2); tool 2 read X 2.5 and Z 1 there.
TEST_P(ToolSwitch, ReadsInEverySet) {
  const SwitchCase& c = GetParam();
  tools[1] = {-0.5L, -2.0L};
  tools[2] = {-0.25L, -3.0L};
  active_tool = 2;
  mode = c.mode;
  mode_zero[2][0] = 0.5L;   // mode C, X
  mode_zero[2][2] = -1.0L;  // mode C, Z
  show();
  // The list opens on tool 2. Two steps up reach the row for no tool, from which as many steps
  // down as the tool's number reach that tool.
  in_tools(join({{kUp[0], kUp[1], kUp[0], kUp[1]}, down(c.tool), {kEnter}}));
  EXPECT_EQ(active_tool, c.tool);
  EXPECT_EQ(shown(10), c.x);
  EXPECT_EQ(shown(14), c.z);
}

// ModeCTool1, for X: (1 + 0.5 - 0.5) * 2 = 2. For Z: -2 + 2 + 1 = 1. Offset and reference are both
// taken off before the doubling.
INSTANTIATE_TEST_SUITE_P(Cases, ToolSwitch,
                         ::testing::Values(SwitchCase{"MasterNoTool", 0, 0, "2.0000", "-2.0000"},
                                           SwitchCase{"MasterTool1", 0, 1, "3.0000", "0.0000"},
                                           SwitchCase{"MasterTool2", 0, 2, "2.5000", "1.0000"},
                                           SwitchCase{"ModeCNoTool", 3, 0, "1.0000", "-1.0000"},
                                           SwitchCase{"ModeCTool1", 3, 1, "2.0000", "1.0000"},
                                           SwitchCase{"ModeCTool2", 3, 2, "1.5000", "2.0000"},
                                           // No reference in mode A: as in Master Mode.
                                           SwitchCase{"ModeATool2", 1, 2, "2.5000", "1.0000"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A zero with a tool active reads 0 for that tool: from the readout (F1,
// F3, or Zero from the phone, which sends F1) and from the setup screens,
// in Master Mode (the position becomes the offset) and in a mode A-D (the
// reference stands the offset away).
struct ZeroCase {
  const char* name;
  int16_t mode;
  std::vector<int> codes;
  int row;  // the axis zeroed
};
void PrintTo(const ZeroCase& c, std::ostream* out) { *out << c.name; }

class ToolZero : public ToolTableTest, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(ToolZero, ReadsZeroForTheTool) {
  const ZeroCase& c = GetParam();
  tools[1] = {0.25L, -0.5L};
  active_tool = 1;
  mode = c.mode;
  show();
  for (int code : c.codes) pc::push_key(code);
  keys({});
  EXPECT_EQ(shown(c.row), "0.0000");
  EXPECT_EQ(pc::screen_text(2, 36, 2), "T1");
  const long double position = c.row == 10 ? encoder_X : encoder_Z;
  const long double offset = c.row == 10 ? tools[1].x_offset : tools[1].z_offset;
  const long double before = c.row == 10 ? 1.0L : -2.0L;
  EXPECT_EQ(position, c.mode == 0 ? offset : before);
  // Without the tool the axis reads its offset from the zero.
  active_tool = 0;
  show();
  EXPECT_EQ(shown(c.row), c.row == 10 ? "0.5000" : "-0.5000");
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolZero,
                         ::testing::Values(ZeroCase{"MasterF1", 0, {0, 59}, 10},
                                           ZeroCase{"MasterF3", 0, {0, 61}, 14},
                                           ZeroCase{"ModeCF1", 3, {0, 59}, 10},
                                           ZeroCase{"ModeCF3", 3, {0, 61}, 14},
                                           ZeroCase{"MasterScreen", 0, {'x', 'r', kEsc}, 10},
                                           ZeroCase{"ModeCScreen", 3, {'z', 'r', kEsc}, 14}),
                         [](const auto& p) { return std::string(p.param.name); });

// A preset (v on the setup screens) with a tool offset or diameter mode on
// makes the readout show what was typed, whatever the conversion; without
// either the typed value is the position, as it always was.
struct PresetCase {
  const char* name;
  int16_t mode, diameter, tool, unit_mode;
  char axis;
  const char* shown;
};
void PrintTo(const PresetCase& c, std::ostream* out) { *out << c.name; }

class PresetReadsWhatWasTyped : public ToolTableTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(PresetReadsWhatWasTyped, OnTheReadout) {
  const PresetCase& c = GetParam();
  tools[1] = {0.25L, -0.5L};
  active_tool = c.tool;
  diameter_X = c.diameter;
  counter_X.unit_mode = counter_Z.unit_mode = c.unit_mode;
  mode = c.mode;
  mode_zero[2][0] = 0.5L;  // mode C, X
  show();
  keys({c.axis, 'v', '1', '0', kEnter, kEsc});
  EXPECT_EQ(shown(c.axis == 'x' ? 10 : 14), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresetReadsWhatWasTyped,
    ::testing::Values(PresetCase{"MasterToolAndDiameter", 0, 1, 1, 0, 'x', "10.0000"},
                      PresetCase{"MasterDiameter", 0, 1, 0, 0, 'x', "10.0000"},
                      PresetCase{"MasterToolOnZ", 0, 0, 1, 0, 'z', "10.0000"},
                      PresetCase{"MasterToolInMm", 0, 1, 1, 1, 'x', "10.0000"},
                      PresetCase{"ModeCToolAndDiameter", 3, 1, 1, 0, 'x', "10.0000"},
                      PresetCase{"ModeCToolInMm", 3, 0, 1, 1, 'z', "10.0000"},
                      // Neither: the conversion box alone still presets the position.
                      PresetCase{"MasterConvertedOnly", 0, 0, 0, 1, 'x', "254.0000"},
                      PresetCase{"ModeCConvertedOnly", 3, 0, 0, 1, 'x', "254.0000"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ToolTableTest, TableShowsDiametersInDiameterMode) {
  tools[1] = {-0.5L, 0.25L};
  show();
  pc::push_key('t');
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(3, 1, 40), padded("  Tool X diameter (in) Z offset (in)", 40));
  EXPECT_EQ(pc::screen_text(5, 8, 14), padded("-1.0000", 14));
  EXPECT_EQ(pc::screen_text(5, 24, 14), padded("0.2500", 14));
  EXPECT_EQ(tools[1].x_offset, -0.5L);  // kept as a radius
  diameter_X = 0;
  pc::keyboard_clear();
  show();
  pc::push_key('t');
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(3, 1, 40), padded("  Tool X offset (in)   Z offset (in)", 40));
  EXPECT_EQ(pc::screen_text(5, 8, 14), padded("-0.5000", 14));
}

TEST_F(ToolTableTest, ARotaryAxisTakesNoOffset) {
  rotary_Z = 1;
  // The offset is large enough to show if it were applied: 180 - 90 counts would read 45 degrees.
  tools[1] = {0, 90.0L};
  active_tool = 1;
  encoder_Z = 180.0L;
  show();
  EXPECT_EQ(shown(14), "90.0000");  // 180 of 720 counts: 90 degrees, no offset
}

}  // namespace

namespace {

// The half acts on the reading the active tool gives, in diameter mode too.
TEST_F(ToolTableTest, HalfOfTheReadingWithATool) {
  tools[1] = {-0.5L, -2.0L};
  active_tool = 1;
  show();
  EXPECT_EQ(shown(10), "3.0000");
  // X goes from 3 to 1.5, the radius from 1.5 to 0.75. Halving the bare encoder, 1 to 0.5, would
  // show 2.0000 instead. Z already reads 0 with its offset, so its half is 0 too.
  keys({'>', 'x'});
  EXPECT_EQ(shown(10), "1.5000");
  keys({'>', 'z'});
  EXPECT_EQ(shown(14), "0.0000");
}

}  // namespace

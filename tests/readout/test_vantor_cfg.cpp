/*
 * Puts settings into their globals or raw text into vantor.cfg, runs save_vantor_cfg and
 * load_vantor_cfg, and checks the globals, the bytes of the file and the text of the notices. The
 * settings are shared global state, so the fixture starts its tests from functions_defaults, and a
 * round trip resets them once more between saving and loading. The parameterized tests feed in
 * files that are damaged, repeat a key or hold lines not understood. The last tests add spare
 * input lines, whose acceptance also depends on the axis wiring, so the wiring has to be put back
 * there as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame_fixture.h"
#include "readout/frame/settings.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/state.h"
#include "readout/state/wiring.h"
#include "readout/store/vantor_cfg.h"

using frame_test::FrameTest;
using frame_test::read_bytes;
using frame_test::write_bytes;

namespace {

class VantorCfgTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    functions_defaults();
  }
  // Saved, every item back at its default, and read again.
  static void round_trip() {
    ASSERT_TRUE(save_vantor_cfg());
    // Without this reset a value that was never written would still sit in its global and pass for
    // one read from the file.
    functions_defaults();
    load_vantor_cfg();
  }
  // The text grows through a test, so a test that loads more than once has to cut off what was
  // there before.
  static std::string notices() { return pc::start_mode_output(); }
};

TEST_F(VantorCfgTest, MissingFileKeepsDefaultsSilently) {
  base_unit_Y = kBaseMm;
  load_vantor_cfg();
  EXPECT_EQ(base_unit_Y, kBaseMm);  // nothing read, nothing reset
  EXPECT_EQ(notices(), "");
  EXPECT_TRUE(entries().empty());
}

TEST_F(VantorCfgTest, EverySettingRoundTrips) {
  base_unit_Y = kBaseMm;
  diameter_X = 1;
  speed_lines = 1;
  active_tool = 3;
  filter_us = 250;
  tools[3] = {-0.5L, 1e-7L};
  // 123.456789012345678 and -0.1 have no exact binary form, and the checks below compare with ==,
  // so the decimal text in the file must carry enough digits to give back the same long double.
  tools[16] = {123.456789012345678L, -0.1L};
  round_trip();
  EXPECT_EQ(base_unit_X, kBaseInch);
  EXPECT_EQ(base_unit_Y, kBaseMm);
  EXPECT_EQ(diameter_X, 1);
  // Left alone above, like base_unit_X: a key stored into the wrong axis would show here.
  EXPECT_EQ(diameter_Z, 0);
  EXPECT_EQ(speed_lines, 1);
  EXPECT_EQ(active_tool, 3);
  EXPECT_EQ(filter_us, 250);
  EXPECT_EQ(tools[3].x_offset, -0.5L);
  EXPECT_EQ(tools[3].z_offset, 1e-7L);
  EXPECT_EQ(tools[16].x_offset, 123.456789012345678L);  // every bit
  EXPECT_EQ(tools[16].z_offset, -0.1L);
  EXPECT_EQ(notices(), "");
  const std::string text = read_bytes("vantor.cfg");
  EXPECT_EQ(text.rfind("# ", 0), 0u);  // the comment header first
  // The newline in front pins the key to the start of a line; it can be there because the header
  // comes first.
  EXPECT_NE(text.find("\nbase_unit_y = mm\n"), std::string::npos);
  EXPECT_NE(text.find("\ntool_3_x = -0.5\n"), std::string::npos);
}

// The unit mode wins over the base unit: X is left at inch but comes back as mm because of mode 2,
// and Z is set to mm but comes back as inch because of mode 1.
TEST_F(VantorCfgTest, ConversionImpliesTheBase) {
  counter_X.unit_mode = 2;  // mm to inch: counts in millimetres
  counter_Z.unit_mode = 1;
  base_unit_Z = kBaseMm;
  round_trip();
  EXPECT_EQ(base_unit_X, kBaseMm);
  EXPECT_EQ(base_unit_Z, kBaseInch);
}

TEST_F(VantorCfgTest, UnknownKeysAreKept) {
  // The last line has spaces outside and none around its equals sign. It comes back trimmed at
  // both ends but otherwise as written, while the comment line is dropped for the header of the
  // new file.
  write_bytes("vantor.cfg", "# old header\nfuture_key = 42\ndiameter_z = 1\n  other.key=a b c  \n");
  load_vantor_cfg();
  EXPECT_EQ(diameter_Z, 1);
  // Has to follow the load, which is where the unknown lines are picked up for writing back.
  ASSERT_TRUE(save_vantor_cfg());
  const std::string text = read_bytes("vantor.cfg");
  EXPECT_NE(text.find("\nfuture_key = 42\n"), std::string::npos);
  EXPECT_NE(text.find("\nother.key=a b c\n"), std::string::npos);
  EXPECT_EQ(text.find("old header"), std::string::npos);
  EXPECT_EQ(notices(), "");
}

struct DamagedCase {
  const char* name;
  // A std::string and not a C string, since the Binary case holds zero bytes; its length is given
  // there by hand so that they are kept.
  std::string file;
  const char* noticed;  // the start of the one notice line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. It puts the case's name in failure messages in place of the whole file text.
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class VantorCfgDamaged : public VantorCfgTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(VantorCfgDamaged, GivesDefaultsAndOneNotice) {
  write_bytes("vantor.cfg", GetParam().file);
  load_vantor_cfg();
  EXPECT_EQ(base_unit_X, kBaseInch);
  EXPECT_EQ(diameter_X, 0);
  EXPECT_EQ(active_tool, 0);
  EXPECT_EQ(filter_us, 0);
  // Tool 1 is the one the offset cases write to: not a number, beyond range, and a line of 100000
  // digits must each leave it at zero.
  EXPECT_EQ(tools[1].x_offset, 0);
  const std::string said = notices();
  // rfind with position 0 matches at the start or not at all, so the rest of the notice is left
  // open.
  EXPECT_EQ(said.rfind(GetParam().noticed, 0), 0u) << said;
  // The first newline must be the last character. An empty text would pass this, as both sides
  // would then be npos, but the check of the start has already failed by then.
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;  // one line
  // The notice quotes the file, so control bytes such as the escape in the Binary case must not
  // reach the screen; 32 to 126 is printable ASCII.
  for (unsigned char c : said.substr(0, said.size() - 1)) EXPECT_TRUE(c >= 32 && c < 127);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VantorCfgDamaged,
    ::testing::Values(
        DamagedCase{"BadFlag", "diameter_x = 7\n", "vantor.cfg: line 1 (diameter_x = 7)"},
        DamagedCase{"BadBase", "\nbase_unit_x = cm\n", "vantor.cfg: line 2 (base_unit_x = cm)"},
        DamagedCase{"ToolBeyondTable", "active_tool = 17\n", "vantor.cfg: line 1"},
        DamagedCase{"FilterBeyondRange", "filter_us = 10001\n", "vantor.cfg: line 1 (filter_us = 10001)"},
        DamagedCase{"FilterNegative", "filter_us = -5\n", "vantor.cfg: line 1"},
        DamagedCase{"OffsetNotANumber", "tool_1_x = nan\ntool_1_z = 1x\n", "vantor.cfg: line 1"},
        DamagedCase{"OffsetBeyondRange", "tool_1_x = 1e999999\n", "vantor.cfg: line 1"},
        DamagedCase{"NoKey", "= 5\n", "vantor.cfg: line 1"},
        DamagedCase{"Binary", std::string("\x7f" "ELF\x02\x01\0\0\xff\xfe=\x1b[2J\n\0\0", 18),
                    "vantor.cfg: line 1"},
        DamagedCase{"EndlessLine", "tool_1_x = " + std::string(100000, '1') + "\n", "vantor.cfg: line 1"},
        DamagedCase{"TooManyUnknownKeys",
                    [] {
                      std::string text;
                      for (int i = 1; i <= 257; ++i) text += "key_" + std::to_string(i) + " = 1\n";
                      return text;
                    }(),
                    "vantor.cfg: line 257 (key_257 = 1)"}),
    [](const auto& p) { return std::string(p.param.name); });

// Keys given twice, and lines not understood: the notice says which line
// wins; every line not understood is written back, so that the file says
// the same after a save and a second read as after the first.
struct RepeatCase {
  const char* name;
  std::string file;
  const char* noticed;  // the notice, every line
  int16_t diameter_x, active_tool;
  const char* kept;  // a line that stays in the file ("" none)
};
void PrintTo(const RepeatCase& c, std::ostream* out) { *out << c.name; }

class VantorCfgRepeats : public VantorCfgTest, public ::testing::WithParamInterface<RepeatCase> {};

// Loads, saves, resets, loads and saves again. The second save must give the same bytes as the
// first, or a file with odd lines would drift with each run. With active_tool = 3 followed by
// active_tool = 99, the refused line is still in the saved file and 3 must still be the value read
// from it.
TEST_P(VantorCfgRepeats, TheNoticeNamesTheLineTakenAndNothingIsLost) {
  const RepeatCase& c = GetParam();
  write_bytes("vantor.cfg", c.file);
  load_vantor_cfg();
  EXPECT_EQ(notices(), c.noticed);
  EXPECT_EQ(diameter_X, c.diameter_x);
  EXPECT_EQ(active_tool, c.active_tool);
  ASSERT_TRUE(save_vantor_cfg());
  const std::string first = read_bytes("vantor.cfg");
  if (*c.kept) {
    // The surrounding newlines show that the kept line stands alone and trimmed: the odd key line
    // went in with two spaces at each end.
    EXPECT_NE(first.find(std::string("\n") + c.kept + "\n"), std::string::npos) << first;
  }
  functions_defaults();
  load_vantor_cfg();
  EXPECT_EQ(diameter_X, c.diameter_x);
  EXPECT_EQ(active_tool, c.active_tool);
  ASSERT_TRUE(save_vantor_cfg());
  EXPECT_EQ(read_bytes("vantor.cfg"), first) << "a second round changed the file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VantorCfgRepeats,
    ::testing::Values(
        RepeatCase{"KeyTwice", "active_tool = 3\ndiameter_x = 1\nactive_tool = 5\n",
                   "vantor.cfg: active_tool is given on lines 1 and 3; line 3 is taken\n", 1, 5, ""},
        RepeatCase{"KeyThreeTimesAndAnother", "active_tool = 3\ndiameter_x = 1\nactive_tool = 4\ndiameter_x = 0\n"
                                              "active_tool = 5\n",
                   "vantor.cfg: active_tool is given 3 times, on lines 1 to 5; line 5 is taken (and 1 more keys given "
                   "more than once)\n",
                   0, 5, ""},
        // A later value that cannot be taken does not win, and is no repeat.
        RepeatCase{"LaterValueNotUnderstood", "active_tool = 3\nactive_tool = 99\n",
                   "vantor.cfg: line 2 (active_tool = 99) not understood; defaults kept\n", 0, 3, "active_tool = 99"},
        RepeatCase{"LinesNotUnderstoodStay", "diameter_x = 1\njust words\n  odd key = 2  \n",
                   "vantor.cfg: line 2 (just words) not understood and 1 more; defaults kept\n", 1, 0, "odd key = 2"},
        RepeatCase{"BothAtOnce", "no equals here\ndiameter_x = 1\ndiameter_x = 1\n",
                   "vantor.cfg: line 1 (no equals here) not understood; defaults kept\n"
                   "vantor.cfg: diameter_x is given on lines 2 and 3; line 3 is taken\n",
                   1, 0, "no equals here"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(VantorCfgTest, SeveralBadLinesGiveOneNotice) {
  write_bytes("vantor.cfg", "diameter_x = 2\nspeed_lines = yes\ndiameter_y = 1\n");
  load_vantor_cfg();
  EXPECT_EQ(diameter_Y, 1);  // a good line among bad ones still counts
  EXPECT_EQ(notices(), "vantor.cfg: line 1 (diameter_x = 2) not understood and 1 more; defaults kept\n");
}

TEST_F(VantorCfgTest, EncodeCfgDoesNotChange) {
  // The reference copy, taken before the settings below change. These settings belong to
  // vantor.cfg alone, so a second save of encode.cfg must come out byte for byte the same.
  save_settings();
  const std::string before = read_bytes("encode.cfg");
  base_unit_X = kBaseMm;
  diameter_X = 1;
  active_tool = 2;
  tools[2] = {1.5L, -3.0L};
  save_settings();
  ASSERT_TRUE(save_vantor_cfg());
  EXPECT_EQ(read_bytes("encode.cfg"), before);
}

TEST_F(VantorCfgTest, FailedShutdownSaveSaysOneLine) {
  // A directory under the file's name makes the write fail even for root, whom permission bits
  // would not stop.
  std::filesystem::create_directory("vantor.cfg");
  save_vantor_cfg_at_shutdown();
  const std::string said = notices();
  EXPECT_EQ(said.rfind("\nCannot write VANTOR.CFG (vantor.cfg in ", 0), 0u) << said;
  // The search starts at 1 to step over the newline that opens the message.
  EXPECT_EQ(said.find('\n', 1), said.size() - 1) << said;  // one line
}

TEST_F(VantorCfgTest, KeepsTheFilesMode) {
  write_bytes("vantor.cfg", "speed_lines = 1\n");
  // Owner read and write only, narrower than a new file gets under a usual umask, so a save that
  // replaces the file without carrying its mode over would show.
  std::filesystem::permissions("vantor.cfg", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  load_vantor_cfg();
  ASSERT_TRUE(save_vantor_cfg());
  EXPECT_EQ(std::filesystem::status("vantor.cfg").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace

namespace {

TEST_F(VantorCfgTest, SpareLinesRoundTripAndStayOutOfFilesWithout) {
  ASSERT_TRUE(save_vantor_cfg());
  const std::string without = read_bytes("vantor.cfg");
  // Parts of key names are enough here. "_diameter" matches a tool's diameter key but not
  // diameter_x, which may be in the file.
  for (const char* key : {"ref_", "probe", "_diameter"})
    EXPECT_EQ(without.find(key), std::string::npos) << key << " written with nothing assigned";
  ref_line[0] = kLineD6;
  // Y is skipped on purpose: the gap between X and Z must come back as kNoLine.
  ref_line[2] = kLineBusy;
  probe_line = kLineNError;
  ref_position[0] = 12.5L;
  probe_tip = 0.125L;
  tools[4].diameter = 6;
  round_trip();
  EXPECT_EQ(ref_line[0], kLineD6);
  EXPECT_EQ(ref_line[1], kNoLine);
  EXPECT_EQ(ref_line[2], kLineBusy);
  EXPECT_EQ(probe_line, kLineNError);
  EXPECT_EQ(ref_position[0], 12.5L);
  EXPECT_EQ(probe_tip, 0.125L);
  EXPECT_EQ(tools[4].diameter, 6);
  // Not set by this test, so it has to be 1 through the code that handles assigned lines.
  EXPECT_EQ(status_lines_on, 1);
  EXPECT_EQ(notices(), "");
  const std::string text = read_bytes("vantor.cfg");
  EXPECT_NE(text.find("ref_x = D6\n"), std::string::npos);
  EXPECT_NE(text.find("probe = nError\n"), std::string::npos);
}

TEST_F(VantorCfgTest, LinesUsedTwiceOrByAnEncoderAreRefused) {
  struct Case {
    const char* file;
    const char* notice;
    int16_t x, y, probe;
  };
  // A refusal drops the one assignment and not the whole file: with ref_y refused on D3, probe
  // still gets Select. Names match in either case, so d6 clashes with D6. In the last case both
  // ref_y and probe lose their lines to X, but the notice names only ref_y.
  for (const Case& c : {
           Case{"ref_x = D6\nprobe = d6\n", "vantor.cfg: probe refused: D6 is already ref_x\n", kLineD6, kNoLine,
                kNoLine},
           Case{"ref_y = D3\nprobe = Select\n", "vantor.cfg: ref_y refused: D3 is an encoder line\n", kNoLine,
                kNoLine, kLineSelect},
           Case{"ref_x = D8\n", "vantor.cfg: line 1 (ref_x = D8) not understood; defaults kept\n", kNoLine,
                kNoLine, kNoLine},
           // A scale moved onto D6/D7 by lines_x takes the line from a spare input.
           Case{"lines_x = 6,7\nref_y = D7\nprobe = D6\n", "vantor.cfg: ref_y refused: D7 is an encoder line\n",
                kNoLine, kNoLine, kNoLine},
       }) {
    SCOPED_TRACE(c.file);
    functions_defaults();
    wiring_defaults();
    write_bytes("vantor.cfg", c.file);
    // The output of the earlier cases is still there; its length marks where this case's notice
    // starts.
    const size_t told = notices().size();
    load_vantor_cfg();
    EXPECT_EQ(ref_line[0], c.x);
    EXPECT_EQ(ref_line[1], c.y);
    EXPECT_EQ(probe_line, c.probe);
    EXPECT_EQ(notices().substr(told), c.notice);
  }
  // The last case moved X to 6,7, and the fixture resets the settings but not the wiring, so later
  // tests would inherit it.
  wiring_defaults();
}

}  // namespace

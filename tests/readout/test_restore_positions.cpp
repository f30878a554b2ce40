#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/lpt/ports.h"
#include "platform/pc/io.h"
#include "platform/pc/bus.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/restore_positions.h"
#include "readout/state/axes.h"
#include "readout/functions/hole_pattern.h"
#include "readout/state/functions_state.h"
#include "readout/store/state_file.h"
#include "readout/store/state_keeper.h"

namespace {

constexpr uint16_t kBase = 0x2E0;  // a port no other device claims

// The data lines as they read at start.
uint8_t g_lines = 0;
// Looks up g_lines at each read, so a test can move the lines after the port is mapped. The other
// two mapped ports read 0xFF.
uint8_t read_lines(void*, uint16_t port) { return port == kBase ? g_lines : 0xFF; }
void ignore_write(void*, uint16_t, uint8_t) {}

class RestoreTest : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    g_lines = 0;
    pc::bus_map(kBase, 3, {read_lines, ignore_write, nullptr, nullptr});
    // Comes after the base SetUp so that the restore reads the simulated lines whatever port was
    // set before.
    lpt_base = kBase;
  }
  void TearDown() override {
    pc::bus_unmap(kBase, 3);
    FrameTest::TearDown();
  }
};

// A state as a run with the default settings leaves it: every axis at rest
// on phase 0 with a few errors.
KeptState saved_state() {
  // Starts from the live settings, so units, directions and rotary settings agree with the record
  // until a case changes one side.
  KeptState s = current_state();
  s.sequence = 5;
  s.saved_at = 1766337600;
  s.mode = 2;
  // Row 1 is mode B here, as mode_zero has no row for Master, whereas error_base counts Master as
  // 0 and has B at 2.
  s.mode_zero[1][0] = 0.5L;
  s.pattern_kind = kLinePattern;
  s.line = {1, 2, 90, 0.5L, 6};
  s.hole = 4;
  s.active_tool = 3;
  s.axis[1].error_base[2] = 4;  // Y's E in mode B counts from 4
  for (int a = 0; a < 3; ++a) {
    // Each axis gets its own values, positions 1/3, 1/4 and 1/5 and errors 10, 20 and 30, so that
    // a mix-up of axes shows.
    s.axis[a].position = 1.0L / (a + 3);
    s.axis[a].errors = 10 * (a + 1);
  }
  return s;
}

struct Stale {
  const char* name;
  void (*change)(KeptState& saved);  // the state as written
  void (*now)();                     // settings and lines at this start
  int raised[3];                     // errors added on X, Y, Z
  const char* named;                 // the question's reason lines
};
void PrintTo(const Stale& c, std::ostream* os) { *os << c.name; }

class RestoreStale : public RestoreTest, public ::testing::WithParamInterface<Stale> {};

TEST_P(RestoreStale, RaisesTheErrorsOfAxesThatMayHaveMoved) {
  KeptState saved = saved_state();
  GetParam().change(saved);
  GetParam().now();
  restore_positions(saved);
  const int32_t errors[3] = {counter_X.errors, counter_Y.errors, counter_Z.errors};
  const int16_t flags[3] = {counter_X.error_flag, counter_Y.error_flag, counter_Z.error_flag};
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(errors[a], saved.axis[a].errors + GetParam().raised[a]) << "axis " << a;
    // The raise is 0 or 1, so the same number serves as the expected flag: it is set just where an
    // error was added.
    EXPECT_EQ(flags[a], GetParam().raised[a]) << "axis " << a;
  }
  // The positions themselves come back whatever their errors.
  EXPECT_EQ(encoder_X, saved.axis[0].position);
  EXPECT_EQ(encoder_Z, saved.axis[2].position);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(mode_zero[1][0], 0.5L);
}

// Before the answer the question names each axis that the restore would
// give one more error, with its reasons; none when no axis has one.
TEST_P(RestoreStale, QuestionNamesTheReasons) {
  KeptState saved = saved_state();
  GetParam().change(saved);
  frame_test::write_bytes(kStateFileName, state_text(saved));
  GetParam().now();
  seat_samplers();  // as the start does, on the lines as they stand
  pc::push_key('n');
  offer_restore();
  const std::string shown = pc::start_mode_output();
  const std::string header = "Kept positions that may be stale (one more E each if restored):";
  if (*GetParam().named == 0) {
    EXPECT_EQ(shown.find(header), std::string::npos) << shown;
  } else {
    const std::string block = header + GetParam().named + "\nRestore positions saved ";
    EXPECT_NE(shown.find(block), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreStale,
    ::testing::Values(
        Stale{"all_at_rest", [](KeptState&) {}, [] {}, {0, 0, 0}, ""},
        Stale{"y_moving_at_the_write", [](KeptState& s) { s.axis[1].at_rest = 0; }, [] {}, {0, 1, 0},
              "\n  Y was moving when saved"},
        Stale{"z_lines_moved_while_down", [](KeptState&) {}, [] { g_lines = 0x20; }, {0, 0, 1},
              "\n  Z lines differ"},
        Stale{"x_moving_and_its_lines_moved", [](KeptState& s) { s.axis[0].at_rest = 0; },
              [] { g_lines = 0x03; }, {1, 0, 0}, "\n  X was moving when saved\n  X lines differ"},
        Stale{"x_unit_changed", [](KeptState&) {}, [] { unit_X = (long double)0.002; }, {1, 0, 0},
              "\n  X settings differ"},
        Stale{"unit_equal_to_fourteen_digits",
              [](KeptState& s) { s.axis[0].unit = 1.0L / 3; },
              [] { unit_X = 0.33333333333333L; }, {0, 0, 0}, ""},
        Stale{"y_direction_changed", [](KeptState&) {}, [] { counter_Y.direction = 1; }, {0, 1, 0},
              "\n  Y settings differ"},
        Stale{"z_made_rotary", [](KeptState&) {}, [] { rotary_Z = 1; }, {0, 0, 1}, "\n  Z settings differ"},
        Stale{"x_counts_per_turn_changed", [](KeptState&) {}, [] { counts_360_X = 360; }, {1, 0, 0},
              "\n  X settings differ"},
        Stale{"every_axis", [](KeptState& s) { s.axis[2].at_rest = 0; },
              [] {
                g_lines = 0x04;
                unit_X = (long double)0.002;
              },
              {1, 1, 1}, "\n  X settings differ\n  Y lines differ\n  Z was moving when saved"}),
    [](const auto& named) { return std::string(named.param.name); });

// y restores and n starts from zero; any other key, Esc too, asks again:
// the answer is the last key, and the question stands once per key.
TEST_F(RestoreTest, QuestionRestoresOnYAndAsksAgainOnOtherKeys) {
  const KeptState saved = saved_state();
  const std::vector<std::vector<int>> answers = {{'y'}, {'n'}, {'Y', 'n'}, {kEsc, 'y'}, {'q', kEsc, 'n'}};
  for (const std::vector<int>& keys : answers) {
    const bool restored = keys.back() == 'y';
    const std::string name(keys.begin(), keys.end());
    set_defaults();
    functions_defaults();
    lpt_base = kBase;
    frame_test::write_bytes(kStateFileName, state_text(saved));
    pc::screen_reset();
    for (int key : keys) pc::push_key(key);
    offer_restore();
    EXPECT_FALSE(pc::key_waiting()) << name;
    const std::string shown = pc::start_mode_output();
    size_t asked = 0;
    for (size_t at = shown.find("Restore positions saved "); at != std::string::npos;
         at = shown.find("Restore positions saved ", at + 1))
      ++asked;
    EXPECT_EQ(asked, keys.size()) << name << shown;
    EXPECT_NE(shown.find("? Right only if no axis moved since. (y/n)"), std::string::npos) << shown;
    EXPECT_EQ(encoder_Y, restored ? saved.axis[1].position : 0.0L) << name;
    EXPECT_EQ(mode, restored ? 2 : 0) << name;
    EXPECT_EQ(pattern_running(), restored) << name;
    EXPECT_EQ(active_tool, restored ? 3 : 0) << name;
    EXPECT_EQ(error_base[2][1], restored ? 4 : 0) << name;
    if (restored) {
      EXPECT_EQ(hole_pattern.hole, 4);
      EXPECT_EQ(hole_pattern.target.y, 2 + 3 * 0.5L);  // the fourth hole, straight up
    }
    end_pattern();
    // The file stays until the next save.
    EXPECT_EQ(frame_test::read_bytes(kStateFileName), state_text(saved)) << name;
  }
}

struct KeptPattern {
  const char* name;
  void (*change)(KeptState& saved);
  bool runs;
  const char* line;  // row 4's text, as the model has it
  HolePoint target;
};
void PrintTo(const KeptPattern& c, std::ostream* os) { *os << c.name; }

class RestorePattern : public RestoreTest, public ::testing::WithParamInterface<KeptPattern> {};

// A grid or an arc comes back at the hole or step it stood at; one the
// form would have refused does not start.
TEST_P(RestorePattern, ComesBackWhereItStood) {
  const KeptPattern& c = GetParam();
  KeptState saved = saved_state();
  c.change(saved);
  restore_positions(saved);
  ASSERT_EQ(pattern_running(), c.runs);
  if (c.runs) {
    EXPECT_EQ(hole_pattern.kind, saved.pattern_kind);
    EXPECT_EQ(hole_pattern.hole, saved.hole);
    EXPECT_NEAR(hole_pattern.target.x, c.target.x, 1e-9L);
    EXPECT_NEAR(hole_pattern.target.y, c.target.y, 1e-9L);
    pc::set_video_mode(pc::VideoMode::text40);
    draw_hole_line();
    EXPECT_NE(pc::screen_row(4).find(c.line), std::string::npos) << pc::screen_row(4);
  }
  end_pattern();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RestorePattern,
    ::testing::Values(
        KeptPattern{"grid_at_hole_5",
                    [](KeptState& s) {
                      s.pattern_kind = kGridPattern;
                      s.grid = {10, 20, 3, 4, 12.5L, 8, 0};
                      s.hole = 5;
                    },
                    true, "Hole 5 of 12", {47.5L, 28}},
        KeptPattern{"arc_at_step_3",
                    [](KeptState& s) {
                      s.pattern_kind = kArcPattern;
                      s.arc = {50, 30, 20, 0, 90, 0, 6, 0, 15, 0};
                      s.hole = 4;
                    },
                    true, "Step 3 of 6", {66.2634559672905930612194L, 46.2634559672905930612194L}},
        KeptPattern{"line_by_its_length",
                    [](KeptState& s) {
                      s.pattern_kind = kLinePattern;
                      s.line = {10, 5, 30, 0, 5, 1, 80};
                      s.hole = 5;
                    },
                    true, "Hole 5 of 5", {79.2820323027550917410979L, 45}},
        KeptPattern{"inside_arc_whose_cutter_does_not_fit",
                    [](KeptState& s) {
                      s.pattern_kind = kArcPattern;
                      s.arc = {0, 0, 5, 0, 90, 1, 10, 0, 15, 0};
                    },
                    false, "", {}},
        KeptPattern{"grid_without_rows",
                    [](KeptState& s) {
                      s.pattern_kind = kGridPattern;
                      s.grid = {0, 0, 0, 4, 1, 1, 0};
                    },
                    false, "", {}}),
    [](const auto& named) { return std::string(named.param.name); });

// The record that n declines is kept beside it as it was read, in place of
// an older one; y keeps none.
TEST_F(RestoreTest, NKeepsTheDeclinedFileAsOld) {
  const std::string text = state_text(saved_state());
  for (int key : {'n', 'y'}) {
    frame_test::write_bytes(kStateFileName, text);
    frame_test::write_bytes(kStateOldFileName, "an older record\n");
    pc::push_key(key);
    offer_restore();
    keep_state_stop();
    EXPECT_EQ(frame_test::read_bytes(kStateOldFileName), key == 'n' ? text : "an older record\n") << char(key);
    EXPECT_EQ(frame_test::read_bytes(kStateFileName), text) << char(key);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{kStateFileName, kStateOldFileName}));
}

// A declined record that cannot be kept is said, and waited for, before
// the start goes on.
TEST_F(RestoreTest, DeclinedFileThatCannotBeKeptIsSaid) {
  frame_test::write_bytes(kStateFileName, state_text(saved_state()));
  std::filesystem::create_directory(kStateOldFileName);
  pc::push_keys({'n', ' '});
  testing::internal::CaptureStderr();
  offer_restore();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pc::key_waiting());
  const std::string shown = pc::start_mode_output();
  EXPECT_NE(shown.find("Cannot keep vantor.state.old (vantor.state.old in "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Press any key to continue..."), std::string::npos) << shown;
  EXPECT_EQ(err.rfind("vantor: Cannot keep vantor.state.old (", 0), 0u) << err;
}

// On a simulated port a restore stands the lines where they were kept, as
// encoders that did not move would, so that no axis counts as moved; a
// start from zero leaves them at 0.
TEST_F(RestoreTest, RestoreOnASimulatedPortSetsItsLines) {
  testing::internal::CaptureStderr();
  pc::ports_start({.listen = false, .real = false, .program = "vantor"});
  testing::internal::GetCapturedStderr();
  constexpr uint16_t kSim = 0x378;
  KeptState saved = saved_state();
  saved.axis[0].phase = 2;  // lines 2
  saved.axis[1].phase = 1;  // counted with the bits swapped: lines 2
  saved.axis[1].direction = 1;
  saved.axis[2].phase = 3;  // lines 3
  const std::string text = state_text(saved);
  for (int key : {'n', 'y'}) {
    set_defaults();
    functions_defaults();
    lpt_base = kSim;
    counter_Y.direction = 1;
    seat_samplers();
    frame_test::write_bytes(kStateFileName, text);
    pc::screen_reset();
    pc::push_key(key);
    offer_restore();
    keep_state_stop();
    EXPECT_EQ(pc::in_byte(kSim) & 0x3F, key == 'y' ? 0x3A : 0) << char(key);
    const std::string shown = pc::start_mode_output();
    EXPECT_EQ(shown.find("lines differ"), std::string::npos) << shown;
    if (key == 'y') {
      for (int a = 0; a < 3; ++a) EXPECT_EQ(axis_by_number(a + 1).counter.errors, saved.axis[a].errors) << a;
    }
  }
  pc::ports_stop();
}

// A file that is not sound is said on the screen until a key, and on
// standard error.
TEST_F(RestoreTest, FileThatIsNotSoundGivesANoticeAndStartsFromZero) {
  const std::string good = state_text(saved_state());
  std::string flipped = good;
  flipped[flipped.find("x.position") + 14] ^= 1;
  KeptState odd_mode = saved_state();
  odd_mode.mode = 99;
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "empty"},
      {"truncated", good.substr(0, good.size() / 2), "checksum"},
      {"bit flipped", flipped, "checksum"},
      {"foreign", "hello\n", "not a state file"},
      {"mode out of range", state_text(odd_mode), "vantor.state not used: its mode is 99, not 0 to 4. Starting from zero."},
  };
  for (const Case& c : cases) {
    set_defaults();
    lpt_base = kBase;
    frame_test::write_bytes(kStateFileName, c.text);
    pc::screen_reset();
    pc::push_key(' ');
    testing::internal::CaptureStderr();
    offer_restore();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(pc::key_waiting()) << c.name << ": the key was not waited for";
    const std::string shown = pc::start_mode_output();
    EXPECT_NE(shown.find("vantor.state not used: "), std::string::npos) << c.name << shown;
    EXPECT_NE(shown.find(c.reason), std::string::npos) << c.name << shown;
    EXPECT_NE(shown.find(". Starting from zero.\n\nPress any key to continue..."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Restore positions"), std::string::npos) << c.name;
    EXPECT_EQ(err.rfind("vantor: vantor.state not used: ", 0), 0u) << c.name << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << err;
    EXPECT_EQ(encoder_X, 0.0L) << c.name;
  }
}

}  // namespace

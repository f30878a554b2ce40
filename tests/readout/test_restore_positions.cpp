#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "frame_fixture.h"
#include "platform/pc/bus.h"
#include "readout/frame/restore_positions.h"
#include "readout/functions/hole_pattern.h"
#include "readout/state/functions_state.h"
#include "readout/store/state_file.h"
#include "readout/store/state_keeper.h"

namespace {

constexpr uint16_t kBase = 0x2E0;  // a port no other device claims

// The data lines as they read at start.
uint8_t g_lines = 0;
uint8_t read_lines(void*, uint16_t port) { return port == kBase ? g_lines : 0xFF; }
void ignore_write(void*, uint16_t, uint8_t) {}

class RestoreTest : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    g_lines = 0;
    pc::bus_map(kBase, 3, {read_lines, ignore_write, nullptr, nullptr});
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
  KeptState s = current_state();
  s.sequence = 5;
  s.saved_at = 1766337600;
  s.mode = 2;
  s.mode_zero[1][0] = 0.5L;
  s.pattern_kind = kLinePattern;
  s.line = {1, 2, 90, 0.5L, 6};
  s.hole = 4;
  s.active_tool = 3;
  s.axis[1].error_base[2] = 4;  // Y's E in mode B counts from 4
  for (int a = 0; a < 3; ++a) {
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
    EXPECT_EQ(flags[a], GetParam().raised[a]) << "axis " << a;
  }
  // The positions themselves come back whatever their errors.
  EXPECT_EQ(encoder_X, saved.axis[0].position);
  EXPECT_EQ(encoder_Z, saved.axis[2].position);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(mode_zero[1][0], 0.5L);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreStale,
    ::testing::Values(
        Stale{"all_at_rest", [](KeptState&) {}, [] {}, {0, 0, 0}},
        Stale{"y_moving_at_the_write", [](KeptState& s) { s.axis[1].at_rest = 0; }, [] {}, {0, 1, 0}},
        Stale{"z_lines_moved_while_down", [](KeptState&) {}, [] { g_lines = 0x20; }, {0, 0, 1}},
        Stale{"x_moving_and_its_lines_moved", [](KeptState& s) { s.axis[0].at_rest = 0; },
              [] { g_lines = 0x03; }, {1, 0, 0}},
        Stale{"x_unit_changed", [](KeptState&) {}, [] { unit_X = (long double)0.002; }, {1, 0, 0}},
        Stale{"unit_equal_to_fourteen_digits",
              [](KeptState& s) { s.axis[0].unit = 1.0L / 3; },
              [] { unit_X = 0.33333333333333L; }, {0, 0, 0}},
        Stale{"y_direction_changed", [](KeptState&) {}, [] { counter_Y.direction = 1; }, {0, 1, 0}},
        Stale{"z_made_rotary", [](KeptState&) {}, [] { rotary_Z = 1; }, {0, 0, 1}},
        Stale{"x_counts_per_turn_changed", [](KeptState&) {}, [] { counts_360_X = 360; }, {1, 0, 0}}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(RestoreTest, QuestionRestoresOnlyOnY) {
  const KeptState saved = saved_state();
  for (int key : {int('y'), int('n'), int('Y'), kEsc}) {
    set_defaults();
    functions_defaults();
    lpt_base = kBase;
    frame_test::write_bytes(kStateFileName, state_text(saved));
    pc::screen_reset();
    pc::push_key(key);
    offer_restore();
    const std::string shown = pc::start_mode_output();
    EXPECT_NE(shown.find("Restore positions saved "), std::string::npos) << shown;
    EXPECT_NE(shown.find("? Right only if no axis moved since. (y/n)"), std::string::npos) << shown;
    EXPECT_EQ(encoder_Y, key == 'y' ? saved.axis[1].position : 0.0L) << char(key);
    EXPECT_EQ(mode, key == 'y' ? 2 : 0) << char(key);
    EXPECT_EQ(pattern_running(), key == 'y') << char(key);
    EXPECT_EQ(active_tool, key == 'y' ? 3 : 0) << char(key);
    EXPECT_EQ(error_base[2][1], key == 'y' ? 4 : 0) << char(key);
    if (key == 'y') {
      EXPECT_EQ(hole_pattern.hole, 4);
      EXPECT_EQ(hole_pattern.target.y, 2 + 3 * 0.5L);  // the fourth hole, straight up
    }
    end_pattern();
    // The file stays until the next save.
    EXPECT_EQ(frame_test::read_bytes(kStateFileName), state_text(saved)) << char(key);
  }
}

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
    offer_restore();  // asks nothing: no key is given
    const std::string shown = pc::start_mode_output();
    EXPECT_NE(shown.find("vantor.state not used: "), std::string::npos) << c.name << shown;
    EXPECT_NE(shown.find(c.reason), std::string::npos) << c.name << shown;
    EXPECT_EQ(shown.find("Restore positions"), std::string::npos) << c.name;
    EXPECT_EQ(encoder_X, 0.0L) << c.name;
  }
}

}  // namespace

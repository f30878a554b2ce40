#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "file_fixture.h"
#include "readout/display/message_row.h"
#include "platform/pc/clock.h"
#include "platform/screen/screen.h"
#include "readout/functions/speed_lines.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

namespace {

uint64_t virtual_ns = 0;
uint64_t virtual_now() { return virtual_ns; }

constexpr uint64_t kStepNs = 10'000'000;  // a readout pass every 10 ms

class SpeedLinesTest : public FunctionFileTest {
 protected:
  void SetUp() override {
    FunctionFileTest::SetUp();
    virtual_ns = 1'000'000'000;
    pc::set_clock_source(virtual_now);
  }
  void TearDown() override {
    pc::set_clock_source(nullptr);
    FunctionFileTest::TearDown();
  }
  // Passes for `seconds` of virtual time with X (or a rotary X) moving at
  // `rate` counts a second.
  static void run(double seconds, double rate, long double& counts) {
    for (uint64_t t = 0; t < seconds * 1e9; t += kStepNs) {
      virtual_ns += kStepNs;
      counts += rate * 0.01;
      if (rotary_X == 1) {
        revolutions_X = static_cast<int16_t>(std::floor(counts / counts_360_X));
        encoder_X = counts - revolutions_X * static_cast<long double>(counts_360_X);
      } else {
        encoder_X = counts * unit_X;
      }
      counter_X.changed = 1;
      ASSERT_TRUE(readout_pass());
    }
  }
  static std::string line(int row) {
    std::string text = pc::screen_text(row, 16, 20);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

struct SpeedCase {
  const char* name;
  double rate;  // counts a second
  int16_t rotary, unit_mode;
  double per_minute;
  const char* unit;
};

void PrintTo(const SpeedCase& c, std::ostream* out) { *out << c.name; }

class SpeedOfAMove : public SpeedLinesTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(SpeedOfAMove, IsWithinOnePercent) {
  const SpeedCase& c = GetParam();
  rotary_X = c.rotary;
  counter_X.unit_mode = c.unit_mode;
  show();
  keys({'f'});
  long double counts = 0;
  run(1.2, c.rate, counts);
  EXPECT_NEAR(static_cast<double>(axis_speed(1)), c.per_minute, c.per_minute / 100);
  const std::string text = line(11);
  EXPECT_EQ(text.substr(text.find(' ') + 1), c.unit);
  EXPECT_NEAR(std::stod(text), c.per_minute, c.per_minute / 100);
  // At rest the line reads 0 once the window has passed.
  run(0.6, 0, counts);
  EXPECT_EQ(axis_speed(1), 0);
  EXPECT_EQ(line(11).substr(0, 2), "0.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeedOfAMove,
    ::testing::Values(SpeedCase{"SlowFeed", 400, 0, 0, 24.0, "in/min"},     // 0.001 in a count
                      SpeedCase{"Backwards", -400, 0, 0, 24.0, "in/min"},
                      SpeedCase{"FastFeedInMm", 5000, 0, 1, 7620.0, "mm/min"},
                      SpeedCase{"Spindle", 1440, 1, 0, 120.0, "rpm"},        // 720 counts a turn
                      SpeedCase{"SpindleBackwards", -36000, 1, 0, 3000.0, "rpm"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(SpeedLinesTest, AnIdleReadoutWritesNothing) {
  show();
  keys({'f'});
  EXPECT_EQ(line(11), "0.00 in/min");
  EXPECT_EQ(line(13), "0.00 in/min");
  EXPECT_EQ(line(15), "0.00 in/min");
  pc::ScreenSnapshot snapshot{};
  uint64_t generation = 0;
  pc::screen_snapshot(snapshot, generation);
  for (int i = 0; i < 100; ++i) {
    virtual_ns += kStepNs;
    ASSERT_TRUE(readout_pass());
  }
  EXPECT_FALSE(pc::screen_snapshot(snapshot, generation));
}

TEST_F(SpeedLinesTest, TheKeySwitchesTheLines) {
  show();
  keys({'f'});
  EXPECT_EQ(speed_lines, 1);
  keys({'f'});
  EXPECT_EQ(speed_lines, 0);
  EXPECT_EQ(line(11), "");
}

// While the debug panel is on, its rows 15-23 carry only the panel: Z's
// speed line is left out and a function's message goes to row 6.
class BesideTheDebugPanel : public SpeedLinesTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(BesideTheDebugPanel, NothingElseOnItsRows) {
  const bool panel = GetParam() == 1;
  debug_panel = GetParam();
  show();
  function_message("A message");
  keys({'f'});
  const std::string message = padded("               A message", 40);
  EXPECT_EQ(line(11), "0.00 in/min");
  EXPECT_EQ(line(15), panel ? "" : "0.00 in/min");
  EXPECT_EQ(pc::screen_row(18), panel ? std::string(40, ' ') : message);
  EXPECT_EQ(pc::screen_row(6), panel ? message : std::string(40, ' '));
}

INSTANTIATE_TEST_SUITE_P(Panel, BesideTheDebugPanel, ::testing::Values(int16_t{0}, int16_t{1}),
                         [](const auto& p) { return p.param == 1 ? "On" : "Off"; });

}  // namespace

/*
 * Runs readout passes on a virtual clock and reads the speed lines and feed-per-revolution text
 * back from the screen. Time moves only when a test adds to virtual_ns, so the speeds come out the
 * same on a slow or a fast machine. Motion comes in two ways: SpeedLinesTest::run writes X's
 * position straight into the readout's state, while FeedPerRev has simulated encoders move on the
 * same clock behind a port that is polled. The screen tests set up the axes first, then call
 * show() and press f, because the lines start switched off. FeedPerRevText needs neither clock nor
 * screen and calls the formatter directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "file_fixture.h"
#include "platform/lpt/sim.h"
#include "readout/display/message_row.h"
#include "platform/pc/clock.h"
#include "platform/pc/lpt.h"
#include "platform/screen/screen.h"
#include "readout/functions/feed_per_rev.h"
#include "readout/functions/speed_lines.h"
#include "readout/acquire/sampler.h"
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
  // Undoes SetUp in reverse order: virtual_now is taken out as the clock source before the base
  // fixture is torn down.
  void TearDown() override {
    pc::set_clock_source(nullptr);
    FunctionFileTest::TearDown();
  }
  // Passes for `seconds` of virtual time with X (or a rotary X) moving at
  // `rate` counts a second.
  static void run(double seconds, double rate, long double& counts) {
    // 1.2 s makes 120 passes and 0.6 s makes 60.
    for (uint64_t t = 0; t < seconds * 1e9; t += kStepNs) {
      virtual_ns += kStepNs;
      // The 0.01 is kStepNs in seconds, so the two must change together. At 400 counts a second
      // each pass adds 4 counts. The caller owns the total, so a second run carries on from the
      // same position instead of jumping.
      counts += rate * 0.01;
      if (rotary_X == 1) {
        // Rounding down, not towards zero, keeps the remainder within one turn when running
        // backwards: with 720 counts a turn, -360 counts become revolution -1 and encoder count
        // 360.
        revolutions_X = static_cast<int16_t>(std::floor(counts / counts_360_X));
        encoder_X = counts - revolutions_X * static_cast<long double>(counts_360_X);
      } else {
        encoder_X = counts * unit_X;
      }
      counter_X.changed = 1;
      // A failed ASSERT returns from run() only; the calling test goes on.
      ASSERT_TRUE(readout_pass());
    }
  }
  static std::string line(int row) {
    std::string text = pc::screen_text(row, 16, 20);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

struct SpeedCase {
  const char* name;
  double rate;  // counts a second
  int16_t rotary, unit_mode;
  // Always positive, even for a negative rate: the line shows a speed without direction.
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
  // The unit is what follows the first blank; std::stod below stops at that same blank and so
  // reads only the number.
  EXPECT_EQ(text.substr(text.find(' ') + 1), c.unit);
  EXPECT_NEAR(std::stod(text), c.per_minute, c.per_minute / 100);
  // At rest the line reads 0 once the window has passed.
  run(0.6, 0, counts);
  EXPECT_EQ(axis_speed(1), 0);
  // Only the start is compared because the number of decimals differs by unit, as in "0.00 in/min"
  // and "0.0 rpm".
  EXPECT_EQ(line(11).substr(0, 2), "0.");
}

// The expected speeds follow from the rates: 400 x 0.001 in x 60 = 24 in/min; 5000 x 0.001 x 60 =
// 300 in/min, times 25.4 = 7620 mm/min; 1440 / 720 x 60 = 120 rpm.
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
  // The generation from the first snapshot is handed back; false means that the 100 passes in
  // between, one second at rest, put nothing new on the screen.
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

struct FeedCase {
  const char* name;
  long double per_minute, rpm;
  bool mm;
  bool shown;
  const char* text;
};
void PrintTo(const FeedCase& c, std::ostream* out) { *out << c.name; }

class FeedPerRevText : public ::testing::TestWithParam<FeedCase> {};

TEST_P(FeedPerRevText, FourSignificantDigits) {
  const FeedCase& c = GetParam();
  char text[kFeedPerRevWidth + 1];
  // The text is compared even when the result is false, so the formatter must leave an empty
  // string in that case and not an untouched buffer.
  EXPECT_EQ(feed_per_rev_text(c.per_minute, c.rpm, c.mm, text), c.shown);
  EXPECT_STREQ(text, c.text);
}

// The value is per_minute / rpm, for example 0.47244 / 120 = 0.003937. 0.099999 would round to
// 0.10000 at five decimals, which is five significant digits, so one decimal is dropped. The limit
// of six decimals wins over the four digits: 0.0004 gives .000400. With rpm 0 there is no quotient
// and nothing is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedPerRevText,
    ::testing::Values(FeedCase{"TenthOfAMillimetre", 12, 120, true, true, "0.1000 mm/rev"},
                      FeedCase{"InchesLoseTheirLeadingZero", 0.47244L, 120, false, true, ".003937 in/rev"},
                      FeedCase{"FiveDecimals", 0.09999L, 1, true, true, "0.09999 mm/rev"},
                      FeedCase{"RoundedUpToTheNextDecade", 0.099999L, 1, true, true, "0.1000 mm/rev"},
                      FeedCase{"AtMostSixDecimals", 0.0004L, 1, false, true, ".000400 in/rev"},
                      FeedCase{"Coarse", 300, 120, true, true, "2.500 mm/rev"},
                      FeedCase{"NoDecimals", 12345, 1, true, true, "12345 mm/rev"},
                      FeedCase{"NoFeed", 0, 120, true, true, "0.000 mm/rev"},
                      FeedCase{"SpindleStands", 12, 0, true, false, ""}),
    [](const auto& p) { return std::string(p.param.name); });

constexpr uint16_t kSimBase = 0x2E8;     // a port of the test's own
// At 1440 counts a second a count lasts about 0.69 ms, so there are some seven passes to a count;
// with kStepNs about 14 counts would go by between two passes.
constexpr uint64_t kPassNs = 100'000;    // a readout pass every 0.1 ms

struct SpindleCase {
  const char* name;
  int16_t unit_mode;  // X's conversion
  const char* speed;  // X's speed line
  const char* feed;   // columns 1-14 of X's speed row while the spindle turns
  const char* model;
};
void PrintTo(const SpindleCase& c, std::ostream* out) { *out << c.name; }

// The readout polling a simulated port whose encoders move on the test's
// virtual clock: X in millimetres (0.001 a count), Y a rotary encoder on
// the spindle (720 counts a turn).
class FeedPerRev : public SpeedLinesTest, public ::testing::WithParamInterface<SpindleCase> {
 protected:
  void SetUp() override {
    SpeedLinesTest::SetUp();
    auto backend = std::make_unique<pc::SimBackend>();
    // The plain pointer is taken before the move because device_ owns the backend from then on; it
    // stays valid only as long as device_ does.
    sim_ = backend.get();
    sim_->set_bus_ns(0);
    sim_->set_clock(virtual_now);
    sim_->set_ack(pc::AckMode::off);
    device_ = std::make_unique<pc::LptDevice>(kSimBase, 7, std::move(backend));
    lpt_base = kSimBase;
    base_unit_X = kBaseMm;
    unit_X = (long double)0.001;
    rotary_Y = 1;
    counts_360_Y = 720;
    seat_samplers();
  }
  void TearDown() override {
    // Must come before the reset, which destroys the backend that sim_ points to.
    sim_->shutdown();
    device_.reset();
    SpeedLinesTest::TearDown();
  }
  // Readout passes until `seconds` of virtual time from the start.
  void run_until(double seconds) {
    // The target is counted from start_ns_, not from the last call: run_until(2.6) after
    // run_until(1.5) adds 1.1 s. The test has to set start_ns_ before the first call.
    while (virtual_ns < start_ns_ + static_cast<uint64_t>(seconds * 1e9)) {
      virtual_ns += kPassNs;
      ASSERT_TRUE(readout_pass());
    }
  }
  // Not trimmed, unlike line(), so that the alignment and the blanks are compared too.
  static std::string feed_cells(int row) { return pc::screen_text(row, 1, 15); }
  pc::SimBackend* sim_ = nullptr;
  std::unique_ptr<pc::LptDevice> device_;
  uint64_t start_ns_ = 0;
};

// 1440 counts a second on the spindle is 120 rpm; 200 counts a second of
// 0.001 mm on X is 12 mm/min: 0.1 mm a turn.
TEST_P(FeedPerRev, ShownWhileTheSpindleTurns) {
  const SpindleCase& c = GetParam();
  counter_X.unit_mode = c.unit_mode;
  show();
  keys({'f'});
  start_ns_ = virtual_ns;
  // The simulator counts encoders from 0 and axis_speed counts axes from 1, so encoder 1 here is
  // axis 2, the spindle on Y. It stops after 2880 / 1440 = 2 s, while X runs for 600 / 200 = 3 s.
  // At 1.5 s both move; at 2.6 s the spindle has stood for 0.6 s and X is still moving.
  sim_->move(1, 2880, 1440);  // 2 s
  sim_->move(0, 600, 200);    // 3 s
  run_until(1.5);
  EXPECT_NEAR(static_cast<double>(axis_speed(2)), 120.0, 1e-6);
  EXPECT_EQ(line(11), c.speed);
  // The feed is right-aligned in 14 columns with a blank in the 15th: "0.1000 mm/rev" has 13
  // characters and gets one blank in front, ".003937 in/rev" fills the width.
  EXPECT_EQ(feed_cells(11), padded(std::string(14 - std::strlen(c.feed), ' ') + c.feed, 15));
  EXPECT_EQ(line(13), "120.0 rpm");
  EXPECT_EQ(feed_cells(13), std::string(15, ' ')) << "the spindle itself";
  EXPECT_EQ(feed_cells(15), "  0.000 in/rev ") << "Z stands, in its inches";
  pc::ScreenSnapshot snapshot{};
  uint64_t generation = 0;
  pc::screen_snapshot(snapshot, generation);
  EXPECT_STREQ(snapshot.model.speed[0], c.model);
  // Once the spindle stands the cells are blank; X still moves.
  run_until(2.6);
  EXPECT_EQ(line(13), "0.0 rpm");
  EXPECT_EQ(feed_cells(11), std::string(15, ' '));
  EXPECT_EQ(line(11), c.speed);
  pc::screen_snapshot(snapshot, generation);
  // Without a feed the model text ends after the speed, with no trailing separator.
  EXPECT_STREQ(snapshot.model.speed[0], (std::string("X ") + c.speed).c_str());
}

// The second case is the same motion divided by 25.4: 12 mm/min is 0.47 in/min, and 0.1 mm a turn
// is .003937 in.
INSTANTIATE_TEST_SUITE_P(
    Units, FeedPerRev,
    ::testing::Values(SpindleCase{"Millimetres", 0, "12.0 mm/min", "0.1000 mm/rev", "X 12.0 mm/min  0.1000 mm/rev"},
                      SpindleCase{"ConvertedToInches", 2, "0.47 in/min", ".003937 in/rev",
                                  "X 0.47 in/min  .003937 in/rev"}),
    [](const auto& p) { return std::string(p.param.name); });

// X feeds at 24 in/min, but no axis is set up as rotary, so there are no turns to divide by and
// the feed cells stay blank.
TEST_F(SpeedLinesTest, NoSpindleNoFeedPerRev) {
  show();
  keys({'f'});
  long double counts = 0;
  run(1.2, 400, counts);
  EXPECT_EQ(line(11), "24.00 in/min");
  EXPECT_EQ(pc::screen_text(11, 1, 15), std::string(15, ' '));
}
// While the debug panel is on, its rows 15-23 carry only the panel: Z's
// speed line is left out and a function's message goes to row 6.
class BesideTheDebugPanel : public SpeedLinesTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(BesideTheDebugPanel, NothingElseOnItsRows) {
  // The parameter is both the value for debug_panel and the choice of the expected rows.
  const bool panel = GetParam() == 1;
  debug_panel = GetParam();
  show();
  function_message("A message");
  keys({'f'});
  // The 15 blanks put the message at column 16, whichever row it lands on.
  const std::string message = padded("               A message", 40);
  EXPECT_EQ(line(11), "0.00 in/min");
  EXPECT_EQ(line(15), panel ? "" : "0.00 in/min");
  EXPECT_EQ(pc::screen_row(18), panel ? std::string(40, ' ') : message);
  EXPECT_EQ(pc::screen_row(6), panel ? message : std::string(40, ' '));
}

INSTANTIATE_TEST_SUITE_P(Panel, BesideTheDebugPanel, ::testing::Values(int16_t{0}, int16_t{1}),
                         [](const auto& p) { return p.param == 1 ? "On" : "Off"; });

}  // namespace

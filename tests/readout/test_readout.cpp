#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/term/render.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

#include "screen_fixture.h"
#include "case_name.h"

namespace {

class ReadoutTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Polling over a quiet port: the polling step returns after its quiet
    // limit and never moves an axis.
    poll_state = SamplerState{};
    poll_state.last_byte = pc::in_byte(static_cast<uint16_t>(lpt_base));
    time_display = 1;
  }
  // The frame and the first pass, which draws every axis.
  static void enter() {
    draw_readout_frame();
    ASSERT_TRUE(readout_pass());
  }
  static void moved(Axis axis, long double position) {
    axis.encoder = position;
    axis.counter.changed = 1;
  }
  static std::string value(int row) { return pc::screen_text(row, 16, 14); }
  static std::string field(const std::string& text) { return text + std::string(14 - text.size(), ' '); }
};

TEST_F(ReadoutTest, FirstPassDrawsEveryAxis) {
  enter();
  for (int row : {10, 12, 14}) EXPECT_EQ(value(row), field("0.0000"));
  EXPECT_EQ(pc::screen_attr(10, 16), 0x0F);
  EXPECT_EQ(counter_X.changed + counter_Y.changed + counter_Z.changed, 0);
}

struct ValueCase {
  const char* name;
  int16_t mode, unit_mode, decimals, rotary;
  long double position;
  const char* shown;
};

class ReadoutValues : public ReadoutTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ReadoutValues, ShowsTheText) {
  const ValueCase& c = GetParam();
  mode = c.mode;
  mode_zero[1][0] = 2.5L;  // mode B, X
  counter_X.unit_mode = c.unit_mode;
  counter_X.decimals = c.decimals;
  rotary_X = c.rotary;
  encoder_X = c.position;
  enter();
  EXPECT_EQ(value(10), field(c.shown));
  EXPECT_EQ(pc::screen_row(11), std::string(40, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadoutValues,
    ::testing::Values(
        ValueCase{"ModeB", 2, 0, 4, 0, 3.0L, "0.5000"},
        ValueCase{"ModeBInchToMm", 2, 1, 4, 0, 3.0L, "12.7000"},
        ValueCase{"MasterIgnoresModeZero", 0, 0, 4, 0, 3.0L, "3.0000"},
        ValueCase{"MmToInch", 0, 2, 4, 0, 100.0L, "3.9370"},
        ValueCase{"NoDecimals", 0, 0, 0, 0, 2.5L, "2"},
        ValueCase{"ThirteenCharactersCutToTwelve", 0, 0, 6, 0, -12345.678901L, "-12345.67890"},
        // Settings only a hand-edited file holds.
        ValueCase{"DecimalsAboveSixShowSix", 0, 0, 9, 0, 1.25L, "1.250000"},
        ValueCase{"NegativeDecimalsShowNone", 0, 0, -1, 0, 7.0L, "7"},
        ValueCase{"RotaryTwoShowsLinear", 0, 0, 4, 2, 180.0L, "180.0000"},
        ValueCase{"TooLargeForTheBuffer", 0, 0, 4, 0, 1e30L, "Overflow"},
        ValueCase{"BeyondDouble", 0, 0, 4, 0, 1e400L, "Overflow"},
        ValueCase{"NotANumber", 0, 0, 4, 0, std::numeric_limits<long double>::quiet_NaN(), "Overflow"},
        ValueCase{"TooManyWholeDigits", 0, 0, 0, 0, 1234567890123.0L, "Overflow"},
        ValueCase{"TwelveWholeDigitsFit", 0, 0, 2, 0, 123456789012.0L, "123456789012"}),
    [](const auto& p) { return std::string(p.param.name); });

struct RotaryCase {
  const char* name;
  int32_t counts;
  int16_t format, show_revs;
  long double position;
  const char* shown;
  const char* revolutions;  // columns 30-32
};

class ReadoutRotary : public ReadoutTest, public ::testing::WithParamInterface<RotaryCase> {};

TEST_P(ReadoutRotary, ShowsTheAngle) {
  const RotaryCase& c = GetParam();
  rotary_Y = 1;
  counts_360_Y = c.counts;
  angle_format_Y = c.format;
  show_revs_Y = c.show_revs;
  revolutions_Y = -12;
  encoder_Y = c.position;
  enter();
  EXPECT_EQ(value(12), field(c.shown));
  EXPECT_EQ(pc::screen_text(12, 30, 3), c.revolutions);
  EXPECT_EQ(pc::screen_text(12, 33, 1), "R");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadoutRotary,
    ::testing::Values(RotaryCase{"DecimalDegrees", 720, 0, 0, 180.0L, "90.0000", "   "},
                      RotaryCase{"WithRevolutions", 720, 0, 1, 180.0L, "90.0000", "-12"},
                      RotaryCase{"MinutesSeconds", 1200, 1, 0, 1.0L, "0\xF8 18' 0\" ", "   "},
                      RotaryCase{"MinutesSecondsToTheNearestSecond", 1000, 1, 0, 5.0L, "1\xF8 48' 0\" ", "   "},
                      RotaryCase{"NoCountsPerTurn", 0, 0, 1, 5.0L, "0 counts/360", "-12"},
                      RotaryCase{"NoCountsPerTurnMinutes", 0, 1, 0, 0.0L, "0 counts/360", "   "}),
    [](const auto& p) { return std::string(p.param.name); });

struct ShrinkCase {
  long double from, to;
  const char* shown;
};

class ReadoutShrink : public ReadoutTest, public ::testing::WithParamInterface<ShrinkCase> {};

TEST_P(ReadoutShrink, LeavesNoTrace) {
  counter_X.decimals = 6;
  encoder_X = GetParam().from;
  enter();
  moved(axis_by_number(1), GetParam().to);
  readout_pass();
  EXPECT_EQ(value(10), field(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Values, ReadoutShrink,
                         ::testing::Values(ShrinkCase{10.0L, 9.5L, "9.500000"},
                                           ShrinkCase{-10.0L, 5.0L, "5.000000"},
                                           // Jumps of polling mode shrink further.
                                           ShrinkCase{-12345.678901L, 0.5L, "0.500000"}),
                         [](const auto& p) { return "From" + case_number(p.param.from) + "To" + case_number(p.param.to); });

TEST_F(ReadoutTest, IdlePassesWriteNothing) {
  enter();
  pc::ScreenSnapshot before{}, after{};
  uint64_t generation = 0;
  ASSERT_TRUE(pc::screen_snapshot(before, generation));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(readout_pass());
  EXPECT_FALSE(pc::screen_snapshot(after, generation));
  // And so the terminal is sent nothing.
  pc::screen_snapshot(after, generation = 0);
  std::vector<pc::term::TermDraw> draws;
  pc::term::render_changes(after, &before, pc::term::RenderStyle{}, draws);
  EXPECT_TRUE(draws.empty());
}

TEST_F(ReadoutTest, UnmovedAxisIsNeverRewritten) {
  enter();
  pc::set_position(12, 16);
  pc::out_text("mark");
  moved(axis_by_number(1), 1.0L);
  moved(axis_by_number(3), 2.0L);
  readout_pass();
  EXPECT_EQ(value(10), field("1.0000"));
  EXPECT_EQ(value(14), field("2.0000"));
  EXPECT_EQ(pc::screen_text(12, 16, 4), "mark");
}

TEST_F(ReadoutTest, ErrorMarkerFollowsTheFlag) {
  counter_Y.errors_shown = 0;
  enter();
  counter_X.errors = 7;
  counter_X.error_flag = 1;
  counter_Y.errors = 3;
  counter_Y.error_flag = 1;
  moved(axis_by_number(1), 0.001L);
  moved(axis_by_number(2), 0.001L);
  readout_pass();
  EXPECT_EQ(pc::screen_text(10, 35, 6), "E7    ");
  EXPECT_EQ(counter_X.error_flag, 0);
  EXPECT_EQ(pc::screen_text(12, 35, 6), "      ");
  EXPECT_EQ(counter_Y.error_flag, 1);  // not shown, so not taken
}

TEST_F(ReadoutTest, LongErrorCountStaysInItsRow) {
  enter();
  counter_Z.errors = 99999;
  counter_Z.error_flag = 1;
  moved(axis_by_number(3), 1.0L);
  readout_pass();
  EXPECT_EQ(pc::screen_text(14, 35, 6), "E99999");
  counter_Z.errors = 1234567;
  counter_Z.error_flag = 1;
  moved(axis_by_number(3), 2.0L);
  readout_pass();
  EXPECT_EQ(pc::screen_text(14, 35, 6), "E1234k");
  EXPECT_EQ(pc::screen_row(15), std::string(40, ' '));
}

TEST_F(ReadoutTest, HoldAnswerLeavesLaterAxesForTheNextPass) {
  unit_X = 1.0L;
  backlash_X.on = 1;
  backlash_X.distance = 3.0L;
  enter();  // X: settled history, answers the shown value 0
  // A rising history meeting a lower position: a reversal, held.
  lash_history_X.lasttime = 10;
  lash_history_X.lastlasttime = 9;
  lash_history_X.lastlastlasttime = 8;
  moved(axis_by_number(1), 9.0L);
  moved(axis_by_number(2), 1.5L);
  lash_preset_Z = 1;
  pc::set_position(10, 16);
  pc::out_text("held");
  readout_pass();
  EXPECT_EQ(pc::screen_text(10, 16, 4), "held");
  EXPECT_EQ(value(12), field("0.0000"));
  EXPECT_EQ(counter_Y.changed, 1);
  EXPECT_EQ(lash_preset_Z, 1);
  readout_pass();
  EXPECT_EQ(value(12), field("1.5000"));
  EXPECT_EQ(counter_Y.changed, 0);
  EXPECT_EQ(lash_preset_Z, 0);
}

TEST_F(ReadoutTest, PassClearsReseedFlags) {
  enter();
  lash_zeroed_X = lash_zeroed_Y = lash_zeroed_Z = 1;
  lash_preset_X = lash_preset_Y = lash_preset_Z = 1;
  readout_pass();
  EXPECT_EQ(lash_zeroed_X + lash_zeroed_Y + lash_zeroed_Z + lash_preset_X + lash_preset_Y + lash_preset_Z, 0);
}

struct ZeroCase {
  const char* name;
  std::vector<int> keys;
  int axis;
  int16_t mode;
};

class ReadoutZero : public ReadoutTest, public ::testing::WithParamInterface<ZeroCase> {};

TEST_P(ReadoutZero, ZeroesTheAxis) {
  const ZeroCase& c = GetParam();
  Axis axis = axis_by_number(c.axis);
  mode = c.mode;
  axis.encoder = 5.0L;
  axis.counter.errors = 4;
  enter();
  for (int key : c.keys) pc::push_key(key);
  readout_pass();  // the key
  readout_pass();  // the redrawn frame's values
  const int row = 8 + 2 * c.axis;
  EXPECT_EQ(value(row), field("0.0000"));
  EXPECT_EQ(pc::screen_text(row, 35, 3), "E0 ");
  EXPECT_EQ(shown_errors(c.axis, c.mode), 0);
  EXPECT_EQ(axis.counter.errors, 4);  // the total: zeroes move baselines
  if (c.mode == 0) {
    EXPECT_EQ(axis.encoder, 0.0L);
    EXPECT_EQ(axis.backlash.value, 0.0L);
  } else {
    EXPECT_EQ(axis.encoder, 5.0L);
    EXPECT_EQ(mode_zero[c.mode - 1][c.axis - 1], 5.0L);
    EXPECT_EQ(axis.backlash.value, 5.0L);
  }
  for (int other = 1; other <= 3; ++other) {
    if (other != c.axis) {
      EXPECT_EQ(value(8 + 2 * other), field("0.0000"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, ReadoutZero,
                         ::testing::Values(ZeroCase{"F1Master", {0, 59}, 1, 0},
                                           ZeroCase{"SemicolonMaster", {';'}, 1, 0},
                                           ZeroCase{"F1ModeA", {0, 59}, 1, 1},
                                           ZeroCase{"F2ModeD", {0, 60}, 2, 4},
                                           ZeroCase{"EqualsSignMaster", {'='}, 3, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// Each coordinate set shows its own count: a zero in set A clears A's, and
// Master's, unchanged by it, comes back with Master.
TEST_F(ReadoutTest, EachSetShowsItsOwnErrorCount) {
  counter_Y.errors = 12;
  enter();
  EXPECT_EQ(pc::screen_text(12, 35, 4), "E12 ");
  pc::push_key(' ');  // set A
  readout_pass();
  readout_pass();
  EXPECT_EQ(pc::screen_text(12, 35, 4), "E12 ");
  pc::push_keys({0, 60});  // F2: Y zero in A
  readout_pass();
  readout_pass();
  EXPECT_EQ(pc::screen_text(12, 35, 4), "E0  ");
  for (int i = 0; i < 4; ++i) {  // B, C, D, Master
    pc::push_key(' ');
    readout_pass();
  }
  readout_pass();
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(value(12), field("0.0000"));
  EXPECT_EQ(pc::screen_text(12, 35, 4), "E12 ");
}

// Backlash on X (unit 1, lash 3, tension 0) from the start-up state, one
// pass per move; after 1 to 10 one more event, then 9, 8, 7. A possible loss
// only redraws E: the reversal is seen as if nothing happened. A sample the
// decoder rejects marks the axis changed, so the compensation is called at
// the unchanged position and its history shifts.
struct LossCase {
  const char* name;
  bool loss;  // else a rejected sample
  std::vector<long double> shown;  // after 9, 8, 7
  const char* errors;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class ReadoutLashAndLoss : public ReadoutTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ReadoutLashAndLoss, AnswersOfTheCompensation) {
  const LossCase& c = GetParam();
  unit_X = 1.0L;
  backlash_X.on = 1;
  backlash_X.distance = 3.0L;
  enter();
  for (int e = 1; e <= 10; ++e) {
    moved(axis_by_number(1), e);
    readout_pass();
  }
  ASSERT_EQ(backlash_X.value, 7.0L);
  if (c.loss) {
    raise_loss(0);
  } else {
    // X's lines jump from phase 0 to 3: rejected, the position stays.
    ASSERT_EQ(poll_state.seen_phase_X + poll_state.seen_phase_Y + poll_state.seen_phase_Z, 0);
    sample_byte(poll_state, poll_watch, 0x03);
  }
  ASSERT_EQ(encoder_X, 10.0L);
  readout_pass();
  EXPECT_EQ(pc::screen_text(10, 35, 3), c.errors);
  std::vector<long double> shown;
  for (int e : {9, 8, 7}) {
    moved(axis_by_number(1), e);
    readout_pass();
    shown.push_back(backlash_X.value);
  }
  EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ReadoutLashAndLoss,
    // The first answer of the loss row is the hold (999): the value stays 7.
    ::testing::Values(LossCase{"PossibleLoss", true, {7, 7, 6}, "E1 "},
                      LossCase{"RejectedSample", false, {7, 7, 7}, "E1 "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(ReadoutTest, ZeroRaisesTheReseedRequest) {
  zero_axis('x');
  EXPECT_EQ(lash_zeroed_X, 1);
  EXPECT_EQ(lash_preset_X, 0);
  mode = 3;
  zero_axis('y');
  EXPECT_EQ(lash_preset_Y, 1);
  EXPECT_EQ(lash_zeroed_Y, 0);
}

TEST_F(ReadoutTest, ZeroTogglesTensionPastAQuarterOfTheLash) {
  backlash_X.distance = 0.01L;
  encoder_X = 0.002L;  // within a quarter of the lash
  zero_axis('x');
  EXPECT_EQ(backlash_X.tension, 0);
  encoder_X = 0.003L;
  backlash_X.value = 0;
  zero_axis('x');
  EXPECT_EQ(backlash_X.tension, 1);
}

TEST_F(ReadoutTest, UpperCaseAndOtherKeysDoNothing) {
  encoder_X = 5.0L;
  enter();
  for (int key : {int{'M'}, int{'X'}, int{'R'}, int{'H'}, int{'q'}, 13}) pc::push_key(key);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(readout_pass());
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(encoder_X, 5.0L);
  EXPECT_EQ(pc::screen_row(18), std::string(40, ' '));
}

TEST_F(ReadoutTest, EscLeaves) {
  pc::push_keys({' ', 0, 59, kEsc});
  readout();
  EXPECT_EQ(mode, 1);
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_FALSE(pc::cursor_visible());
}

TEST_F(ReadoutTest, EscLeavesInInterruptMode) {
  irq_on = 1;
  pc::push_keys({'m', kEsc});
  readout();
  EXPECT_EQ(mode, 1);
}

// The model of the readout is handed to the views while the readout shows
// its values (a question on its own screen with them), and withdrawn
// before anything else takes the screen.
TEST_F(ReadoutTest, HandsItsModelToTheViewsOnlyWhileTheValuesAreShown) {
  auto model = [] {
    auto snap = std::make_unique<pc::ScreenSnapshot>();
    uint64_t generation = 0;
    pc::screen_snapshot(*snap, generation);
    return snap->model_shown ? std::optional<pc::ReadoutModel>(snap->model) : std::nullopt;
  };
  enter();
  for (int key : {int{' '}, int{'m'}, 0}) {  // redraws; F1 zeroes X
    pc::push_key(key);
    if (key == 0) pc::push_key(59);
    ASSERT_TRUE(readout_pass());
    ASSERT_TRUE(readout_pass());  // the values after the frame
    ASSERT_TRUE(model()) << key;
    EXPECT_STREQ(model()->axes[0].value, "0.0000") << key;
  }
  EXPECT_STREQ(model()->title, "Mode B");
  pc::push_key('r');
  EXPECT_THROW(readout_pass(), KeysRanOut);  // at the rotary question
  ASSERT_TRUE(model());
  EXPECT_STREQ(model()->message[0], "For which axis? X, Y or Z");
  EXPECT_TRUE(model()->asking);
  pc::keyboard_clear();
  pc::push_keys({'r', 'y'});
  EXPECT_THROW(readout_pass(), KeysRanOut);  // the rotary settings of Y
  EXPECT_FALSE(model());
  pc::keyboard_clear();
  pc::push_keys({'m', kEsc});
  readout();
  EXPECT_FALSE(model());
}

// 0.001 as read back from encode.cfg (rounded to 80 bits, not the double
// widened) does not sum back to 0 over 100 steps out and 100 back: the
// reading there is a hair below zero, and must not show a minus sign. A
// value that rounds away from zero keeps its sign.
TEST_F(ReadoutTest, ValueThatReadsZeroHasNoSign) {
  unit_X = std::strtold("0.001", nullptr);
  long double sum = 0;
  for (int i = 0; i < 100; ++i) sum += unit_X;
  for (int i = 0; i < 100; ++i) sum -= unit_X;
  ASSERT_LT(sum, 0.0L);  // the case at hand: -3e-21
  struct Case {
    long double position;
    const char* shown;
  };
  const Case cases[] = {{sum, "0.0000"}, {-0.00004L, "0.0000"}, {-0.00006L, "-0.0001"}, {0.0L, "0.0000"}};
  enter();
  for (const Case& c : cases) {
    moved(axis_by_number(1), c.position);
    ASSERT_TRUE(readout_pass());
    EXPECT_EQ(value(10), field(c.shown)) << static_cast<double>(c.position);
    auto snap = std::make_unique<pc::ScreenSnapshot>();
    uint64_t generation = 0;
    pc::screen_snapshot(*snap, generation);
    EXPECT_STREQ(snap->model.axes[0].value, c.shown);
  }
}

TEST_F(ReadoutTest, RotaryQuestionForAnAxisAlreadyRotary) {
  rotary_X = 1;
  enter();
  pc::push_keys({'r', 'x'});
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_row(18), "  Rotary for X encoder is already on.   ");
  EXPECT_EQ(pc::screen_row(19), "  Use the 'x' key to enter its setup.   ");
  EXPECT_EQ(pc::screen_text(22, 1, 33), "     Press any key to continue...");
  EXPECT_EQ(pc::screen_attr(18, 3), 0x0E);
  EXPECT_EQ(pc::screen_attr(22, 6), 0x0F);
  pc::keyboard_clear();
  pc::push_keys({'r', 'x', ' '});
  readout_pass();
  EXPECT_EQ(rotary_X, 1);
  EXPECT_EQ(pc::screen_row(18), std::string(40, ' '));  // frame redrawn
}

TEST_F(ReadoutTest, RotaryQuestionMessageTakesAnExtendedKeyWhole) {
  rotary_X = 1;
  encoder_X = 5.0L;
  enter();
  pc::push_keys({'r', 'x', 0, 59});  // F1 dismissing the message must not zero X
  readout_pass();
  EXPECT_FALSE(pc::key_waiting());
  readout_pass();
  EXPECT_EQ(encoder_X, 5.0L);
}

TEST_F(ReadoutTest, RotaryQuestionShowsItsPrompt) {
  enter();
  pc::push_key('r');
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(18, 1, 32), "       For which axis? X, Y or Z");
  EXPECT_EQ(pc::screen_attr(18, 8), 0x0E);
  EXPECT_EQ(pc::cursor_row(), 18);
}

TEST_F(ReadoutTest, RotaryQuestionSwitchesAnAxisOn) {
  enter();
  pc::push_keys({'r', 'z', 27});  // Esc leaves the rotary settings it opens
  readout_pass();
  EXPECT_EQ(rotary_Z, 1);
  EXPECT_EQ(pc::screen_text(14, 33, 1), "R");
  EXPECT_EQ(unit_Z, 1.0L);
}

TEST_F(ReadoutTest, RotaryQuestionTakesAnExtendedKeyWhole) {
  encoder_X = 5.0L;
  enter();
  pc::push_keys({'r', 0, 59});  // F1 at the question must not zero X
  readout_pass();
  EXPECT_FALSE(pc::key_waiting());
  readout_pass();
  EXPECT_EQ(encoder_X, 5.0L);
  EXPECT_EQ(rotary_X + rotary_Y + rotary_Z, 0);
}

}  // namespace

namespace {

// A stand-in for the port handler on IRQ 7: one count forward and one error
// per interrupt, as the samplers write them.
int handler_runs = 0;

void counting_handler() {
  ++handler_runs;
  encoder_X += unit_X;
  counter_X.changed = 1;
  counter_X.errors += 1;
  counter_X.error_flag = 1;
  pc::out_byte(0x20, 0x20);
}

constexpr int kIrq7Vector = 15;

class ReadoutWithHandler : public ReadoutTest {
 protected:
  void SetUp() override {
    ReadoutTest::SetUp();
    irq_on = 1;
    saved_vector_ = pc::get_vector(kIrq7Vector);
    saved_mask_ = pc::in_byte(0x21);
    pc::set_vector(kIrq7Vector, counting_handler);
    pc::out_byte(0x21, static_cast<uint8_t>(saved_mask_ & ~0x80));
    pc::set_delivery(pc::Delivery::thread);
  }
  void TearDown() override {
    pc::set_delivery(pc::Delivery::step);
    pc::out_byte(0x21, saved_mask_);
    pc::set_vector(kIrq7Vector, saved_vector_);
    ReadoutTest::TearDown();
  }
  pc::InterruptHandler saved_vector_ = nullptr;
  uint8_t saved_mask_ = 0;
};

// Passes, zeroing and frames while the handler counts: every value the
// readout shows is one the handler stored, and the last pass shows the last.
// (A pass that drew waits out its 60th of a second.)
TEST_F(ReadoutWithHandler, ShowsWhatTheHandlerCounted) {
  unit_X = 1.0L;
  counter_X.decimals = 0;
  draw_readout_frame();
  for (int i = 0; i < 120; ++i) {
    pc::pic_raise(7);
    readout_pass();
    if (i % 40 == 15) zero_axis('x');
    if (i % 40 == 30) draw_readout_frame();
  }
  // Mask the line and let a running handler finish: nothing counts after.
  pc::out_byte(0x21, static_cast<uint8_t>(saved_mask_ | 0x80));
  EXPECT_GT(held_copy(handler_runs), 0);
  readout_pass();
  readout_pass();
  long double position = 0;
  int32_t errors = 0;
  {
    HandlerHeldOff off;
    position = encoder_X;
  }
  errors = shown_errors(1, 0);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%.0f", static_cast<double>(position));
  EXPECT_EQ(value(10), field(expected));
  EXPECT_EQ(pc::screen_text(10, 35, 1 + std::to_string(errors).size()), "E" + std::to_string(errors));
}

}  // namespace

namespace {

// A data register that counts its reads and always gives the same byte.
constexpr uint16_t kQuietPort = 0x300;
int quiet_port_reads = 0;
uint8_t quiet_port_read(void*, uint16_t) {
  ++quiet_port_reads;
  return 0x00;
}

class ReadoutSampling : public ReadoutTest, public ::testing::WithParamInterface<int16_t> {
 protected:
  void SetUp() override {
    ReadoutTest::SetUp();
    pc::PortHandler handler;
    handler.read = quiet_port_read;
    pc::bus_map(kQuietPort, 3, handler);
    lpt_base = kQuietPort;
    poll_state.last_byte = 0;
    quiet_port_reads = 0;
  }
  void TearDown() override {
    pc::bus_unmap(kQuietPort, 3);
    ReadoutTest::TearDown();
  }
};

// Polling samples the port on every pass until it has been quiet for more
// than 10 x time_display reads; in interrupt mode the pass never reads it.
TEST_P(ReadoutSampling, PassSamplesOnlyWhenPolling) {
  irq_on = GetParam();
  time_display = 3;
  draw_readout_frame();
  readout_pass();
  EXPECT_EQ(quiet_port_reads, irq_on == 0 ? 31 : 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadoutSampling, ::testing::Values(int16_t{0}, int16_t{1}),
                         [](const auto& p) { return std::string(p.param ? "Interrupt" : "Polling"); });

}  // namespace

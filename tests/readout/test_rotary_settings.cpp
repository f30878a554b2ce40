/*
 * Drives rotary_settings_screen() with queued keys on the headless screen and checks both the page
 * and the axis state behind it. Tests of the page let the keys run out, which leaves it standing
 * as last drawn; tests of the state end with Esc so that the screen returns normally. Positions
 * are in counts, and the angle shown is position * 360 / counts per turn. The later tests reach
 * the page through readout() and run it while a handler keeps changing the X axis.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "handler_storm.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/rotary.h"
#include "readout/acquire/sampler.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/acquire/axis_ops.h"
#include "readout/setup/rotary_settings.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "screen_fixture.h"
#include "case_name.h"

namespace {

// Common ground of the page tests: all three axes are rotary and the sampler histories are empty.
// Tests change single items after this, before they open the page.
class RotarySettings : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // Both histories are globals that outlive a test. A 2 and then a 1 left in them would make a
    // later arrival at 0 count as a revolution down.
    poll_state = SamplerState{};
    irq_state = SamplerState{};
    // Set before the frame is drawn, because the draw is what applies the rotary rule: unit 1,
    // conversion and backlash off.
    rotary_X = rotary_Y = rotary_Z = 1;
    draw_readout_frame();
  }
  // Leaves the page open: when the queue is empty the wait for a key throws KeysRanOut, and the
  // cells stay as last drawn for the checks.
  static void run_open(const std::string& keys, char axis = 'x') {
    pc::push_text(keys.c_str());
    EXPECT_THROW(rotary_settings_screen(axis), KeysRanOut);
  }
  // The added Esc leaves the page. Where the keys themselves end in Esc, as in "v45\x1b", that
  // first one ends the entry and this one the page.
  static void run(const std::string& keys, char axis = 'x') {
    pc::push_text(keys.c_str());
    pc::push_key(kEsc);
    rotary_settings_screen(axis);
  }
  // The value cells of a row, from column 25 to the end.
  static std::string value(int row) { return pc::screen_text(row, 25, 16); }
  static std::string angle() { return pc::screen_text(9, 25, 14); }
  static std::string zero_text() { return pc::screen_text(7, 25, 12); }
};

// At 720 counts per turn, position 180 is 180 * 360 / 720 = 90 degrees. Direction 1 shows as + and
// show_revs 1 as ON.
TEST_F(RotarySettings, DrawsThePage) {
  encoder_Y = 180.0L;
  counter_Y.direction = 1;
  show_revs_Y = 1;
  run_open("", 'y');
  EXPECT_EQ(pc::screen_row(1), padded("         Y Axis Rotary Settings", 40));
  EXPECT_EQ(pc::screen_attr(1, 1), 0x1F);
  EXPECT_EQ(pc::screen_attr(1, 40), 0x1F);
  EXPECT_EQ(pc::screen_row(5), padded("    Rotary Counting", 24) + padded("ON", 16));
  EXPECT_EQ(pc::screen_row(7), padded("    Reset to Zero", 40));
  EXPECT_EQ(pc::screen_row(9), padded("    Current Value", 24) + padded("90", 16));
  EXPECT_EQ(pc::screen_row(11), padded("    Display", 24) + "decimal degrees ");
  EXPECT_EQ(pc::screen_row(13), padded("    Num. in 360 degrees", 35) + "720  ");
  EXPECT_EQ(pc::screen_row(15), padded("    Show Revolutions", 35) + "ON   ");
  EXPECT_EQ(pc::screen_row(17), padded("    Count Direction", 35) + "+    ");
  EXPECT_EQ(pc::screen_row(25), padded("                        Esc to return", 40));
  // The even rows separate the lines of the page; they must be blank, so no line may run over its
  // 40 columns.
  for (int row = 2; row <= 24; row += 2) EXPECT_EQ(pc::screen_row(row), std::string(40, ' ')) << row;
  EXPECT_EQ(pc::screen_attr(5, 5), 0x70);
  EXPECT_EQ(pc::screen_attr(25, 25), 0x70);
  // The hot letters in red.
  for (auto [row, col] : {std::pair{5, 12}, {7, 5}, {9, 13}, {11, 8}, {13, 5}, {15, 5}, {17, 11}})
    EXPECT_EQ(pc::screen_attr(row, col), 0x74) << row;
  // Display answers to p, its fourth letter, while the other hot letters begin a word; d belongs
  // to Count Direction.
  EXPECT_EQ(pc::screen_char(11, 8), 'p');
  for (int row : {5, 9, 11, 13, 15, 17}) EXPECT_EQ(pc::screen_attr(row, 25), 0x7E) << row;
  // The number itself starts at column 36, after eleven blanks that have the same yellow on grey.
  EXPECT_EQ(pc::screen_attr(13, 36), 0x7E);
}

struct AngleCase {
  const char* name;
  char axis;
  int32_t counts;
  int16_t format;
  long double position;
  const char* shown;
};

class RotaryAngles : public RotarySettings, public ::testing::WithParamInterface<AngleCase> {};

// The page gets nothing but the axis letter, so what is written through axis must reach the shared
// items of that axis for the page to show it.
TEST_P(RotaryAngles, ShowsTheCurrentAngle) {
  const AngleCase& c = GetParam();
  const Axis axis = axis_by_letter(c.axis);
  axis.counts_360 = c.counts;
  axis.angle_format = c.format;
  axis.encoder = c.position;
  run_open("", c.axis);
  EXPECT_EQ(angle(), padded(c.shown, 14));
  EXPECT_EQ(value(11), c.format == 1 ? "minutes, secs   " : "decimal degrees ");
  // A text too long for its row would continue here.
  EXPECT_EQ(pc::screen_row(10), std::string(40, ' '));
}

// Decimal angles have six significant digits: 1 * 360 / 7 shows as 51.4286. In the other format 5
// counts of 1000 are 1.8 degrees, or 1 degree 48 minutes. A count of 0 gets a text of its own, as
// there is nothing to divide by. Position 1000000 at one count per turn is 360000000 degrees,
// whose text would take 17 cells where columns 25 to 40 have 16, so Overflow stands there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RotaryAngles,
    ::testing::Values(AngleCase{"Decimal", 'x', 720, 0, 180.0L, "90"},
                      AngleCase{"MinutesSeconds", 'x', 720, 1, 180.0L, "90\xF8 0' 0\" "},
                      AngleCase{"HalfDegree", 'z', 720, 0, 91.0L, "45.5"},
                      AngleCase{"SixDigits", 'x', 7, 0, 1.0L, "51.4286"},
                      AngleCase{"YUsesItsOwnCount", 'y', 1000, 0, 250.0L, "90"},
                      AngleCase{"ToTheNearestSecond", 'y', 1000, 1, 5.0L, "1\xF8 48' 0\" "},
                      AngleCase{"Negative", 'x', 720, 0, -90.0L, "-45"},
                      AngleCase{"NegativeCount", 'x', -25536, 0, 100.0L, "-1.40977"},
                      AngleCase{"NoCount", 'x', 0, 0, 5.0L, "0 counts/360"},
                      AngleCase{"NoCountMinutesSeconds", 'x', 0, 1, 5.0L, "0 counts/360"},
                      AngleCase{"HugeDecimal", 'x', 1, 0, 1e7L, "3.6e+09"},
                      AngleCase{"TooWideForTheRow", 'x', 1, 1, 1e6L, "Overflow"}),
    [](const auto& p) { return std::string(p.param.name); });

// The toggles, each redrawing the page.
struct ToggleCase {
  const char* name;
  std::string keys;
  int16_t rotary, angle_format, show_revs, direction;
  int row;
  const char* shown;  // cells from column 25
};

class RotaryToggles : public RotarySettings, public ::testing::WithParamInterface<ToggleCase> {};

// All four settings are checked after any key, so a key that also changes a neighbour's setting
// fails.
TEST_P(RotaryToggles, ChangeAndShow) {
  const ToggleCase& c = GetParam();
  run_open(c.keys);
  EXPECT_EQ(rotary_X, c.rotary);
  EXPECT_EQ(angle_format_X, c.angle_format);
  EXPECT_EQ(show_revs_X, c.show_revs);
  EXPECT_EQ(counter_X.direction, c.direction);
  EXPECT_EQ(value(c.row), padded(c.shown, 16));
}

// The page starts with rotary 1 and the other three at 0. One press therefore flips the setting,
// and a second press brings back both the value and its text.
INSTANTIATE_TEST_SUITE_P(
    Keys, RotaryToggles,
    ::testing::Values(ToggleCase{"RotaryOff", "c", 0, 0, 0, 0, 5, "OFF"},
                      ToggleCase{"RotaryOn", "cc", 1, 0, 0, 0, 5, "ON"},
                      ToggleCase{"MinutesSeconds", "p", 1, 1, 0, 0, 11, "minutes, secs"},
                      ToggleCase{"DecimalAgain", "pp", 1, 0, 0, 0, 11, "decimal degrees"},
                      ToggleCase{"ShowRevolutions", "s", 1, 0, 1, 0, 15, "           ON"},
                      ToggleCase{"HideRevolutions", "ss", 1, 0, 0, 0, 15, "           OFF"},
                      ToggleCase{"Direction", "d", 1, 0, 0, 1, 17, "           +"},
                      ToggleCase{"DirectionTwice", "dd", 1, 0, 0, 0, 17, "           -"},
                      // Upper-case letters and other keys do nothing.
                      ToggleCase{"OthersIgnored", "CRVPNSDxqH", 1, 0, 0, 0, 5, "ON"}),
    [](const auto& p) { return std::string(p.param.name); });

// The phase is a two-bit code, and the other direction reads it with its bits swapped: 2 becomes
// 1, while 0 and 3 stay the same. The history has to be recoded along with the direction, or the
// next sample of an encoder at rest could differ from the recorded phase and pass for a move.
// Position, revolutions and errors are not touched.
TEST_F(RotarySettings, ReversingRecodesTheHistoryAndKeepsThePosition) {
  encoder_X = 50.0L;
  revolutions_X = 2;
  counter_X.errors = 3;
  counter_X.phase = 3;
  counter_X.lastphase = 2;
  counter_X.lastlastphase = 0;
  run("d");
  EXPECT_EQ(counter_X.direction, 1);
  EXPECT_EQ(counter_X.phase, 3);
  EXPECT_EQ(counter_X.lastphase, 1);
  EXPECT_EQ(counter_X.lastlastphase, 0);
  EXPECT_EQ(encoder_X, 50.0L);
  EXPECT_EQ(revolutions_X, 2);
  EXPECT_EQ(counter_X.errors, 3);
  counter_X.direction = -1;  // only a hand-edited file holds it: below 1 turns to 1
  run("d");
  EXPECT_EQ(counter_X.direction, 1);
}

struct ZeroCase {
  const char* name;
  std::string keys;
  long double encoder;
  int16_t revolutions;
  int32_t errors;
  const char* zero_text;
  const char* angle;
};

class RotaryZero : public RotarySettings, public ::testing::WithParamInterface<ZeroCase> {};

// The first r clears position, revolutions and errors, the next puts them back, and so on in turn.
// Position 100 at 720 counts is the 50 degrees that an undo shows again.
TEST_P(RotaryZero, ClearsAndRestores) {
  const ZeroCase& c = GetParam();
  encoder_X = 100.0L;
  revolutions_X = -3;
  counter_X.errors = 5;
  run_open(c.keys);
  EXPECT_EQ(encoder_X, c.encoder);
  EXPECT_EQ(revolutions_X, c.revolutions);
  // Errors are shown against a base of each mode set, so the zero and its undo must come out right
  // in all five, 0 to 4.
  for (int set = 0; set <= 4; ++set) EXPECT_EQ(shown_errors(1, set), c.errors) << set;
  EXPECT_EQ(zero_text(), padded(c.zero_text, 12));
  EXPECT_EQ(angle(), padded(c.angle, 14));
}

// In UndoAfterRedraw the c also switches rotary off, and the undo still works. In "rv\x1br" the
// Esc ends the angle entry and the last r is a key of its own, since r is not a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Keys, RotaryZero,
    ::testing::Values(ZeroCase{"Zero", "r", 0.0L, 0, 0, "Now Zero", "0"},
                      ZeroCase{"Undo", "rr", 100.0L, -3, 5, "Zero Undone", "50"},
                      ZeroCase{"ZeroAgain", "rrr", 0.0L, 0, 0, "Now Zero", "0"},
                      // The zero state survives a redraw.
                      ZeroCase{"UndoAfterRedraw", "rcr", 100.0L, -3, 5, "Zero Undone", "50"},
                      ZeroCase{"UndoAfterEntry", "rv\x1br", 100.0L, -3, 5, "Zero Undone", "50"}),
    [](const auto& p) { return std::string(p.param.name); });

// As the readout's zero: the state file is written at once, for the zero
// and for its undo.
TEST_F(RotarySettings, ZeroAndUndoAreKeptAtOnce) {
  encoder_X = 100.0L;
  EXPECT_EQ(set_by_hand_after_each("rr", [] { rotary_settings_screen('x'); }), "11");
  // Back at 100, so the second r was the undo and not another zero.
  EXPECT_EQ(encoder_X, 100.0L);
}

TEST_F(RotarySettings, ZeroIsNoMoveForTheRevolutionCount) {
  // The samplers last recorded 2, then 1: arriving at 0 now by a move would
  // count a revolution down, a zero must not.
  encoder_X = 1.0L;
  revolutions_X = 4;
  for (SamplerState* s : {&poll_state, &irq_state}) {
    s->lastlastpos_X = 2;
    s->lastpos_X = 1;
  }
  run("r");
  rotary_step(1, irq_state);
  rotary_step(1, poll_state);
  // The zero clears the 4 revolutions. A result of -1 would mean that a sampler still had 2 and 1
  // on record and took the new 0 for a move.
  EXPECT_EQ(revolutions_X, 0);
  EXPECT_EQ(encoder_X, 0.0L);
  // The same for an angle typed as 0.
  revolutions_X = 4;
  encoder_X = 1.0L;
  irq_state.lastlastpos_X = 2;
  irq_state.lastpos_X = 1;
  run("v0\r");
  rotary_step(1, irq_state);
  // A typed angle leaves the revolutions alone, so 4 stands; 3 would mean that the old history was
  // still in place.
  EXPECT_EQ(revolutions_X, 4);
  EXPECT_EQ(encoder_X, 0.0L);
}

struct EntryCase {
  const char* name;
  int16_t format;
  int32_t counts;
  std::string keys;
  long double encoder;
};

class RotaryEntry : public RotarySettings, public ::testing::WithParamInterface<EntryCase> {};

// Position 3 at the start tells an entry that was dropped, which leaves 3, from one that was
// stored. Setting the angle must not change the revolutions, and the entry's cursor must be hidden
// again.
TEST_P(RotaryEntry, SetsThePosition) {
  const EntryCase& c = GetParam();
  angle_format_X = c.format;
  counts_360_X = c.counts;
  encoder_X = 3.0L;
  revolutions_X = 6;
  run(c.keys);
  EXPECT_EQ(encoder_X, c.encoder);
  EXPECT_EQ(revolutions_X, 6);
  EXPECT_FALSE(pc::cursor_visible());
}

// The comparison is exact, so the expected values multiply by this reciprocal in the order counts,
// degrees, 1/360; dividing by 360 could differ in the last bit.
constexpr long double kOneOver360 = 1.0L / 360;

// "12,30" is 12 degrees 30 minutes: 60 * 30 = 1800 seconds, times the rounded 1/3600 gives about
// 0.5, so about 12.5 degrees and 25 counts. That factor is a double widened to long double, and an
// L literal could differ in its last bits. With 0 counts per turn the entry is still stored, as
// position 0.
INSTANTIATE_TEST_SUITE_P(
    Keys, RotaryEntry,
    ::testing::Values(EntryCase{"HalfDegreeIsExact", 0, 720, "v45.5\r", 91.0L},
                      EntryCase{"Decimal", 0, 1000, "v12.5\r", 1000 * 12.5L * kOneOver360},
                      EntryCase{"DecimalEsc", 0, 720, "v45\x1b", 3.0L},
                      EntryCase{"MinutesSeconds", 1, 720, "v12,30\r",
                                720 * (((60 * 30.0L) * (long double)0.0002777777778) + 12) * kOneOver360},
                      EntryCase{"MinutesSecondsEsc", 1, 720, "v12\x1b", 3.0L},
                      EntryCase{"MoreThanTwoCommas", 1, 720, "v1,2,3,4\r", 3.0L},
                      EntryCase{"NoCount", 0, 0, "v45.5\r", 0.0L}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RotarySettings, DecimalEntryPrompt) {
  run_open("v12");
  EXPECT_EQ(pc::screen_row(21), padded("  Enter decimal degrees 12", 40));
  EXPECT_EQ(pc::screen_text(22, 1, 4), "    ");
  EXPECT_EQ(pc::cursor_row(), 21);
  // The prompt with its blank ends at column 24 and the two digits fill 25 and 26, so the cursor
  // waits at 27.
  EXPECT_EQ(pc::cursor_col(), 27);
  EXPECT_TRUE(pc::cursor_visible());
}

TEST_F(RotarySettings, AngleEntryPrompt) {
  angle_format_X = 1;
  run_open("v12,3");
  EXPECT_EQ(pc::screen_row(19), padded("   Enter degrees, minutes, seconds", 40));
  EXPECT_EQ(pc::screen_row(20), padded("   Seperate by comas and no spaces", 40));
  // The field is 12 cells from column 15 and its unused cells are blank. Four characters are
  // typed, which puts the cursor at 19.
  EXPECT_EQ(pc::screen_text(22, 15, 12), "12,3        ");
  EXPECT_EQ(pc::screen_attr(22, 15), 0x7E);
  EXPECT_EQ(pc::screen_attr(19, 4), 0x7E);
  EXPECT_EQ(pc::cursor_row(), 22);
  EXPECT_EQ(pc::cursor_col(), 19);
  EXPECT_TRUE(pc::cursor_visible());
}

struct CountsCase {
  const char* name;
  std::string keys;
  int32_t counts;
};

class RotaryCounts : public RotarySettings, public ::testing::WithParamInterface<CountsCase> {};

// The typed number is cut toward zero and its low 16 bits are kept as a signed value: 40000 -
// 65536 = -25536, and 100000 - 131072 = -31072. Fifteen nines leave 32767 in those bits. Esc keeps
// the 720 from before.
TEST_P(RotaryCounts, StoresSixteenBits) {
  run(GetParam().keys);
  EXPECT_EQ(counts_360_X, GetParam().counts);
}

INSTANTIATE_TEST_SUITE_P(Keys, RotaryCounts,
                         ::testing::Values(CountsCase{"Plain", "n1000\r", 1000},
                                           CountsCase{"Wraps", "n40000\r", -25536},
                                           CountsCase{"WrapsTwice", "n100000\r", -31072},
                                           CountsCase{"CutTowardZero", "n720.9\r", 720},
                                           CountsCase{"NegativeCut", "n-5.7\r", -5},
                                           CountsCase{"Zero", "n0\r", 0},
                                           CountsCase{"Esc", "n12\x1b", 720},
                                           CountsCase{"FifteenDigits", "n999999999999999\r", 32767}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RotarySettings, CountsPromptStandsFurtherRightForYAndZ) {
  // For X the prompt starts at column 2, for Z at column 7.
  run_open("n7");
  EXPECT_EQ(pc::screen_row(21), padded(" # of counts in 360 degrees 7", 40));
  pc::keyboard_clear();
  run_open("n7", 'z');
  EXPECT_EQ(pc::screen_row(21), padded("      # of counts in 360 degrees 7", 40));
}

TEST_F(RotarySettings, NewCountRedrawsTheAngle) {
  // Position 180 is 90 degrees at 720 counts and 180 degrees at 360. The position stays, so the
  // angle on the page has to be worked out again from the new count.
  encoder_X = 180.0L;
  run_open("n360\r");
  EXPECT_EQ(angle(), padded("180", 14));
  EXPECT_EQ(value(13), padded("           360", 16));
}

// A count too long for the cells after the blanks ends at the last column
// rather than breaking onto the next row.
struct CountShownCase {
  int32_t counts;
  const char* cells;  // columns 25-40
};

class RotaryCountShown : public RotarySettings, public ::testing::WithParamInterface<CountShownCase> {};

// The count is set directly, because an entry on the page stores 16 bits and could never give
// INT32_MIN.
TEST_P(RotaryCountShown, StaysOnItsRow) {
  counts_360_X = GetParam().counts;
  run_open("");
  EXPECT_EQ(value(13), GetParam().cells);
  EXPECT_EQ(pc::screen_row(14), std::string(40, ' '));
}

// Up to five characters start at column 36. Longer ones start further left so that they end at
// column 40: -25536 at column 35, the eleven characters of INT32_MIN at column 30.
INSTANTIATE_TEST_SUITE_P(Counts, RotaryCountShown,
                         ::testing::Values(CountShownCase{720, "           720  "},
                                           CountShownCase{32767, "           32767"},
                                           CountShownCase{-1000, "           -1000"},
                                           CountShownCase{-25536, "          -25536"},
                                           CountShownCase{INT32_MIN, "     -2147483648"}),
                         [](const auto& p) { return case_name(std::to_string(p.param.counts)); });

// The readout's axis key opens the page of a rotary axis, and so does the
// rotary question once it has switched an axis on.
TEST_F(RotarySettings, OpenedFromTheReadout) {
  // X stays rotary from the set-up, so its key opens the page at once. Z has to be off here for
  // the check below to show that the question switched it on.
  rotary_Y = 0;
  rotary_Z = 0;
  pc::push_key('x');
  EXPECT_THROW(readout(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(1, 10, 22), "X Axis Rotary Settings");
  pc::keyboard_clear();
  pc::push_keys({'r', 'z'});
  EXPECT_THROW(readout(), KeysRanOut);
  EXPECT_EQ(rotary_Z, 1);
  EXPECT_EQ(pc::screen_text(1, 10, 22), "Z Axis Rotary Settings");
}

// One step of X per interrupt, with the rotary step, as the interrupt
// sampler does it.
void count_x() {
  encoder_X += unit_X;
  // Raised on every run, not once a turn, so the page's own writes to the count meet a value that
  // keeps changing. The cast brings the int sum back to 16 bits.
  revolutions_X = static_cast<int16_t>(revolutions_X + 1);
  counter_X.phase = static_cast<int16_t>((counter_X.phase + 1) & 3);
  counter_X.errors += 1;
  counter_X.changed = 1;
  // The c key switches rotary off and on while this runs, so the step is left out in between.
  if (rotary_X == 1) rotary_step(1, irq_state);
}

// Interrupts keep coming while the page works.
TEST_F(RotarySettings, KeysWhileTheHandlerCounts) {
  handler_storm::Storm storm(count_x);
  // Zero and undo, direction there and back, an angle, a new count, rotary off and on, direction
  // once more and a last zero. Three presses of d in all leave the direction at 1.
  run("rr" "dd" "v10\r" "n360\r" "cc" "d" "r");
  storm.end();
  // The count and the direction are not written by the handler, so their end values are certain.
  // Position, revolutions and errors depend on how often it ran and are not compared.
  EXPECT_EQ(counts_360_X, 360);
  EXPECT_EQ(counter_X.direction, 1);
  // Without a single run the checks above would pass with nothing having interrupted the page.
  EXPECT_GT(handler_storm::runs, 0);
}

}  // namespace

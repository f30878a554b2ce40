#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "handler_storm.h"
#include "platform/pc/io.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/setup/master_mode.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "screen_fixture.h"
#include "case_name.h"

namespace {

constexpr size_t kFieldWidth = 17;

class MasterMode : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    pc::set_video_mode(pc::VideoMode::text40);
  }
  // The page for X with `keys`, then Esc.
  static void run(const std::string& keys, char axis = 'x') {
    pc::push_text(keys.c_str());
    pc::push_key(kEsc);
    master_mode_screen(axis);
  }
  // The page left open after `keys`: the screen as it stands then.
  static void run_open(const std::string& keys, char axis = 'x') {
    pc::push_text(keys.c_str());
    EXPECT_THROW(master_mode_screen(axis), KeysRanOut);
  }
  static std::string field(int row) { return pc::screen_text(row, 24, kFieldWidth); }
  // `text` as a value field shows it.
  static std::string as_field(const std::string& text) { return padded(text, kFieldWidth); }
  // A label row: the label, then the value at column 24.
  static std::string item_row(const std::string& label, const std::string& value) {
    return padded(label, 23) + as_field(value);
  }
};

TEST_F(MasterMode, FirstDrawing) {
  counter_X.decimals = 4;
  backlash_X.distance = 0.005L;
  run_open("");
  EXPECT_EQ(pc::screen_row(1), padded("             X Master Mode", 40));
  const std::vector<std::string> rows = {
      item_row("    Count up/down", "-"),
      item_row("    Reset to Zero", ""),
      item_row("    Current Value", "0.000000"),
      item_row("    Unit to Count by", "0.00100000000000"),
      item_row("    Backlash on/off", "OFF"),
      item_row("    Lash Distance", "0.005"),
      item_row("    Lash Tension Dir.", "Left "),
      item_row("    Possible Errors", "Displayed    "),
      padded("    Places Shown Right of Decimal 4", 40),
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const int row = 4 + 2 * static_cast<int>(i);
    EXPECT_EQ(pc::screen_row(row), rows[i]) << "row " << row;
    EXPECT_EQ(pc::screen_row(row + 1), std::string(40, ' ')) << "row " << row + 1;
  }
  EXPECT_EQ(pc::screen_row(25), padded("  F2 Conversion         Esc to return", 40));

  // Colours: bar black on grey, labels grey, hot letters red, fields yellow,
  // all on blue.
  std::string bar;
  for (int col = 1; col <= 40; ++col) bar += "70";
  EXPECT_EQ(pc::screen_attr_row(1), bar);
  const struct {
    int row, col;
    uint8_t attr;
  } colours[] = {{4, 4, 0x17},  {4, 5, 0x14},   {4, 6, 0x17},  {8, 13, 0x14}, {16, 10, 0x14},
                 {20, 12, 0x14}, {4, 24, 0x1E}, {18, 40, 0x1E}, {20, 35, 0x1E}, {20, 37, 0x1E},
                 {22, 1, 0x1E},  {22, 40, 0x1E}, {25, 1, 0x17},  {25, 3, 0x14},  {25, 4, 0x14},
                 {25, 5, 0x17},  {24, 1, 0x17}};
  for (const auto& c : colours) {
    EXPECT_EQ(pc::screen_attr(c.row, c.col), c.attr) << c.row << "," << c.col;
  }
}

TEST_F(MasterMode, TitleNamesTheAxis) {
  run_open("", 'z');
  EXPECT_EQ(pc::screen_text(1, 14, 13), "Z Master Mode");
}

// Keys that toggle or step one setting: the field after them.
struct ToggleCase {
  const char* name;
  const char* keys;
  int row, col, width;
  const char* shown;
};

class MasterModeToggles : public MasterMode, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(MasterModeToggles, ShowsTheNewSetting) {
  const ToggleCase& c = GetParam();
  run_open(c.keys);
  EXPECT_EQ(pc::screen_text(c.row, c.col, c.width), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MasterModeToggles,
    ::testing::Values(ToggleCase{"BacklashOnAfterOff", "b", 12, 24, 17, "On               "},
                      ToggleCase{"BacklashOffAgain", "bb", 12, 24, 17, "Off              "},
                      ToggleCase{"TensionRight", "t", 16, 24, 17, "Right            "},
                      ToggleCase{"TensionLeftAgain", "tt", 16, 24, 17, "Left             "},
                      ToggleCase{"ErrorsNotDisplayed", "p", 18, 24, 17, "Not Displayed    "},
                      ToggleCase{"ErrorsDisplayedAgain", "pp", 18, 24, 17, "Displayed        "},
                      ToggleCase{"DecimalsNext", "s", 20, 35, 3, "5  "},
                      ToggleCase{"DirectionUp", "c", 4, 24, 17, "+                "}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MasterMode, TogglesChangeTheRecords) {
  run("bptp\x04");
  EXPECT_EQ(backlash_X.on, 1);
  EXPECT_EQ(backlash_X.tension, 1);
  EXPECT_EQ(counter_X.errors_shown, 1);
  EXPECT_EQ(debug_panel, 1);
  run("\x04");
  EXPECT_EQ(debug_panel, 0);
}

TEST_F(MasterMode, CapitalsAndOtherCodesDoNothing) {
  run_open("");
  const std::string before = pc::screen_dump();
  pc::keyboard_clear();
  encoder_X = 2.0L;
  run("CRVUBLTPS\x01 Q");
  EXPECT_EQ(encoder_X, 2.0L);
  EXPECT_EQ(counter_X.direction, 0);
  EXPECT_EQ(unit_X, kDefaultUnit);
  EXPECT_EQ(counter_X.decimals, 4);
  EXPECT_EQ(backlash_X.on + backlash_X.tension + lash_zeroed_X + debug_panel, 0);
  EXPECT_EQ(counter_X.errors_shown, 1);
  EXPECT_EQ(pc::screen_dump(), before);
}

struct DecimalsCase {
  int16_t before, after;
  const char* shown;
};

class MasterModeDecimals : public MasterMode, public ::testing::WithParamInterface<DecimalsCase> {};

TEST_P(MasterModeDecimals, StepsWithinZeroToSix) {
  counter_X.decimals = GetParam().before;
  run_open("s");
  EXPECT_EQ(counter_X.decimals, GetParam().after);
  EXPECT_EQ(pc::screen_text(20, 35, 3), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Values, MasterModeDecimals,
                         ::testing::Values(DecimalsCase{0, 1, "1  "}, DecimalsCase{5, 6, "6  "},
                                           DecimalsCase{6, 0, "0  "},
                                           // hand-edited settings: the key does nothing
                                           DecimalsCase{9, 9, "9  "}, DecimalsCase{-1, -1, "-1 "}),
                         [](const auto& p) { return "From" + case_name(std::to_string(p.param.before)); });

TEST_F(MasterMode, DirectionFlipTwiceRestoresEverything) {
  encoder_X = 2.5L;
  backlash_X.value = 2.5L;
  counter_X.phase = 3;
  counter_X.lastphase = 2;
  counter_X.lastlastphase = 0;
  run_open("c");
  EXPECT_EQ(counter_X.direction, 1);
  EXPECT_EQ(encoder_X, -2.5L);
  EXPECT_EQ(backlash_X.value, -2.5L);
  EXPECT_EQ(backlash_X.tension, 1);
  EXPECT_EQ(backlash_X.direction_flipped, 1);
  // The history as the other bit order forms it: 1 and 2 swap.
  EXPECT_EQ(counter_X.phase, 3);
  EXPECT_EQ(counter_X.lastphase, 1);
  EXPECT_EQ(counter_X.lastlastphase, 0);
  EXPECT_EQ(field(4), as_field("+"));
  EXPECT_EQ(field(8), as_field("-2.500000"));
  EXPECT_EQ(field(16), as_field("Right"));

  pc::keyboard_clear();
  run("cc");
  EXPECT_EQ(counter_X.direction, 1);
  EXPECT_EQ(encoder_X, -2.5L);
  EXPECT_EQ(backlash_X.value, -2.5L);
  EXPECT_EQ(backlash_X.tension, 1);
  EXPECT_EQ(counter_X.lastphase, 1);
  run_open("c");
  EXPECT_EQ(counter_X.direction, 0);
  EXPECT_EQ(encoder_X, 2.5L);
  EXPECT_EQ(backlash_X.value, 2.5L);
  EXPECT_EQ(backlash_X.tension, 0);
  EXPECT_EQ(counter_X.lastphase, 2);
  EXPECT_EQ(backlash_X.direction_flipped, 1);  // until the compensation takes it
  EXPECT_EQ(field(4), as_field("-"));
  EXPECT_EQ(field(8), as_field("2.500000"));
  EXPECT_EQ(field(16), as_field("Left "));
}

TEST_F(MasterMode, ZeroThenUndo) {
  encoder_X = 5.0L;
  backlash_X.value = 5.0L;
  counter_X.errors = 7;
  run_open("r");
  EXPECT_EQ(encoder_X, 0);
  EXPECT_EQ(backlash_X.value, 0);
  EXPECT_EQ(shown_errors(1, 0), 0);
  EXPECT_EQ(lash_zeroed_X, 1);
  EXPECT_EQ(backlash_X.tension, 0);  // no lag: the tension stays
  EXPECT_EQ(field(6), as_field("Now Zero"));
  EXPECT_EQ(field(8), as_field("0"));

  // A new visit starts without a zero to undo: its first r zeroes again.
  encoder_X = 3.0L;
  run_open("r");
  EXPECT_EQ(encoder_X, 0);
  EXPECT_EQ(field(6), as_field("Now Zero"));
}

// A zero and its undo move the position as the readout's zero does: the
// state file is written at once.
TEST_F(MasterMode, ZeroAndUndoAreKeptAtOnce) {
  encoder_X = 5.0L;
  EXPECT_EQ(set_by_hand_after_each("rr", [] { master_mode_screen('x'); }), "11");
  EXPECT_EQ(encoder_X, 5.0L);
  EXPECT_EQ(set_by_hand_after_each("pt", [] { master_mode_screen('x'); }), "00");
}

// Tension changes between the zero and its undo: the undo brings back the
// tension the page opened with, and the position and count of the zero.
struct UndoCase {
  const char* name;
  const char* keys;
  long double position;  // after the undo
};

class MasterModeUndo : public MasterMode, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(MasterModeUndo, BringsBackTheZerosSavedState) {
  encoder_X = 5.0L;
  backlash_X.value = 5.0L;
  counter_X.errors = 7;
  backlash_Y.tension = 1;
  run_open(GetParam().keys);
  EXPECT_EQ(encoder_X, GetParam().position);
  EXPECT_EQ(counter_X.errors, 7);
  EXPECT_EQ(backlash_X.value, 0);  // the readout recomputes it
  EXPECT_EQ(backlash_X.tension, 0);
  EXPECT_EQ(backlash_Y.tension, 1);
  EXPECT_EQ(lash_zeroed_X, 0);
  EXPECT_EQ(field(16), as_field("Left "));
  EXPECT_EQ(field(6), as_field("Zero Undone"));
  char shown[32];
  std::snprintf(shown, sizeof shown, "%Lg", GetParam().position);
  EXPECT_EQ(field(8), as_field(shown));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MasterModeUndo,
    ::testing::Values(UndoCase{"Plain", "rr", 5.0L}, UndoCase{"TensionBefore", "trr", 5.0L},
                      UndoCase{"TensionBetween", "rtr", 5.0L},
                      UndoCase{"TensionTwice", "trtr", 5.0L},
                      // the zero saved the position as the flip left it
                      UndoCase{"FlipBefore", "crr", -5.0L},
                      UndoCase{"FlipBetweenKeepsSavedPosition", "rcr", 5.0L}),
    [](const auto& p) { return std::string(p.param.name); });

// The zero toggles the tension when the shown value lags the position by
// more than a quarter of the lash distance.
struct LagCase {
  const char* name;
  long double position, value, distance;
  int16_t tension, after;
};

class MasterModeZeroLag : public MasterMode, public ::testing::WithParamInterface<LagCase> {};

TEST_P(MasterModeZeroLag, TogglesTensionBeyondAQuarter) {
  const LagCase& c = GetParam();
  encoder_X = c.position;
  backlash_X.value = c.value;
  backlash_X.distance = c.distance;
  backlash_X.tension = c.tension;
  run_open("r");
  EXPECT_EQ(backlash_X.tension, c.after);
  EXPECT_EQ(field(16), as_field(c.after == 1 ? "Right" : "Left "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterModeZeroLag,
    ::testing::Values(LagCase{"Beyond", 5.0L, 4.99L, 0.01L, 0, 1},
                      LagCase{"BeyondBelow", 4.99L, 5.0L, 0.01L, 1, 0},
                      LagCase{"ExactlyAQuarter", 1.0L, 0.0L, 4.0L, 0, 0},
                      LagCase{"Within", 1.0L, 0.5L, 4.0L, 1, 1}),
    [](const auto& p) { return std::string(p.param.name); });

// Entries on row 22: what was typed, then the record and the field.
struct EntryCase {
  const char* name;
  char key;
  const char* typed;  // then Enter, or "\x1b" alone for Esc
  long double* item;
  long double expected;
  int row;
  const char* shown;
};

class MasterModeEntries : public MasterMode, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MasterModeEntries, TakeTheValueUnlessAbandoned) {
  const EntryCase& c = GetParam();
  encoder_X = 3.0L;
  backlash_X.value = 3.0L;
  pc::push_key(c.key);
  pc::push_text(c.typed);
  if (c.typed[0] != kEsc) pc::push_key(kEnter);
  run_open("");
  EXPECT_EQ(*c.item, c.expected);
  EXPECT_EQ(field(c.row), as_field(c.shown));
  EXPECT_EQ(pc::screen_row(22), std::string(40, ' '));
  EXPECT_FALSE(pc::cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterModeEntries,
    ::testing::Values(
        EntryCase{"Unit", 'u', "0.0005", &unit_X, 0.0005L, 10, "0.00050000000000"},
        EntryCase{"UnitCancelTyped", 'u', "-99999", &unit_X, kDefaultUnit, 10, "0.00100000000000"},
        EntryCase{"UnitEsc", 'u', "5\x1b", &unit_X, kDefaultUnit, 10, "0.00100000000000"},
        EntryCase{"NegativeUnitAccepted", 'u', "-0.01", &unit_X, -0.01L, 10, "-0.01000000000000"},
        EntryCase{"Value", 'v', "12.5", &encoder_X, 12.5L, 8, "12.500000"},
        EntryCase{"ValueCancelTyped", 'v', "-99999", &encoder_X, 3.0L, 8, "3.000000"},
        EntryCase{"Lash", 'l', "0.005", &backlash_X.distance, 0.005L, 14, "0.005000"},
        EntryCase{"LashEsc", 'l', "\x1b", &backlash_X.distance, kDefaultLash, 14, "0.01"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MasterMode, NewCurrentValuePresets) {
  encoder_X = 3.0L;
  run_open("rv-2.25\r");
  EXPECT_EQ(encoder_X, -2.25L);
  EXPECT_EQ(backlash_X.value, -2.25L);
  EXPECT_EQ(lash_preset_X, 1);
  EXPECT_EQ(field(6), as_field(""));
  EXPECT_EQ(field(8), as_field("-2.250000"));
}

// Values longer than a field: never past column 40, never onto the next row,
// and no whole digit lost while a decimal can go instead.
struct WideCase {
  const char* name;
  long double unit, value;
  const char* unit_shown;
  const char* value_shown;
};

class MasterModeWideValues : public MasterMode, public ::testing::WithParamInterface<WideCase> {};

TEST_P(MasterModeWideValues, StayInTheirFields) {
  const WideCase& c = GetParam();
  unit_X = c.unit;
  backlash_X.value = c.value;
  run_open("");
  EXPECT_EQ(field(10), as_field(c.unit_shown));
  EXPECT_EQ(field(8), as_field(c.value_shown));
  for (int row : {9, 11}) EXPECT_EQ(pc::screen_row(row), std::string(40, ' ')) << row;
  EXPECT_EQ(pc::screen_text(10, 1, 23), padded("    Unit to Count by", 23));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MasterModeWideValues,
    ::testing::Values(
        WideCase{"Hundred", 100.0L, 12345678901.5L, "100.0000000000000", "12345678901.50000"},
        WideCase{"RoundedNotCut", 123.456789012345678L, -12345678901.5L, "123.4567890123457",
                 "-12345678901.5000"},
        WideCase{"WholeDigitsOnly", 12345678901234567.0L, 1234567890123456.0L, "12345678901234568",
                 "1234567890123456"},
        WideCase{"ExponentForm", 1e20L, -1.234567890123456e25L, "1e+20", "-1.2345678901e+25"},
        WideCase{"NoDouble", 1e400L, -1e400L, "Overflow", "Overflow"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MasterMode, WideUnitEnteredStaysInItsField) {
  pc::push_text("u123456.7\r");
  run_open("");
  EXPECT_EQ(unit_X, 123456.7L);
  EXPECT_EQ(field(10), as_field("123456.7000000000"));
  EXPECT_EQ(pc::screen_row(11), std::string(40, ' '));
}

// "<" is the code F2 delivers second: both open the conversion box, and the
// page comes back with its own state kept.
class MasterModeConversionKey : public MasterMode, public ::testing::WithParamInterface<std::vector<int>> {};

TEST_P(MasterModeConversionKey, OpensTheBoxAndRedraws) {
  encoder_X = 4.0L;
  backlash_X.value = 4.0L;
  pc::push_key('r');
  for (int code : GetParam()) pc::push_key(code);
  pc::push_keys({'c', kEsc});  // in the box: conversion on, close
  run_open("");
  EXPECT_EQ(counter_X.unit_mode, 1);
  EXPECT_EQ(pc::screen_text(1, 14, 13), "X Master Mode");
  EXPECT_EQ(pc::screen_row(5), std::string(40, ' '));
  EXPECT_EQ(pc::screen_attr(5, 10) >> 4, 1);
  EXPECT_EQ(field(6), as_field("Now Zero"));
  pc::keyboard_clear();
}

INSTANTIATE_TEST_SUITE_P(Codes, MasterModeConversionKey,
                         ::testing::Values(std::vector<int>{'<'}, std::vector<int>{0, 60}),
                         [](const auto& p) { return std::string(p.param.size() == 1 ? "LessThan" : "F2"); });

TEST_F(MasterMode, ZeroKeptAcrossTheBox) {
  encoder_X = 4.0L;
  run("r<\x1br");
  EXPECT_EQ(encoder_X, 4.0L);  // the second r undid the zero
}

// The readout's x key in master mode opens this page.
TEST_F(MasterMode, ReachedFromTheReadout) {
  poll_state = SamplerState{};
  poll_state.last_byte = pc::in_byte(static_cast<uint16_t>(lpt_base));
  time_display = 1;
  draw_readout_frame();
  pc::push_key('y');
  EXPECT_THROW(readout_pass(), KeysRanOut);
  EXPECT_EQ(pc::screen_text(1, 14, 13), "Y Master Mode");
}

// One count and one error per interrupt, as the samplers write them.
void count_with_error() {
  encoder_X += unit_X;
  counter_X.changed = 1;
  counter_X.errors += 1;
}

std::vector<int> handler_script;
size_t handler_script_next = 0;

// Keys, given while the axis stood zeroed, at which the position and the
// error count it shows differed.
int uneven_keys = 0;

// Each key is given while interrupts keep coming, after a look at the
// position and the error count (while zeroed: every other key of a script
// of r).
void next_key_while_counting() {
  if (handler_script_next % 2 == 1) {
    HandlerHeldOff off;
    if (encoder_X != static_cast<long double>(shown_errors(1, 0))) ++uneven_keys;
  }
  if (handler_script_next < handler_script.size()) {
    pc::push_key(handler_script[handler_script_next++]);
  } else {
    pc::push_key(kEsc);
  }
}

class MasterModeWithHandler : public MasterMode {
 protected:
  void SetUp() override {
    MasterMode::SetUp();
    irq_on = 1;
    pc::set_empty_queue_handler(next_key_while_counting);
  }
  static void run_script(const std::string& keys) {
    handler_script.assign(keys.begin(), keys.end());
    handler_script_next = 0;
    handler_storm::Storm storm(count_with_error);
    master_mode_screen('x');
    storm.end();
    EXPECT_GT(handler_storm::runs, 0);
  }
};

// The zero takes position and error count in one step: counted together by
// the handler from there, they stay equal. (Its undo gives the position
// back, and errors counted since the zero stay counted.)
TEST_F(MasterModeWithHandler, ZeroAndUndoKeepPositionAndErrorsTogether) {
  unit_X = 1.0L;
  uneven_keys = 0;
  run_script(std::string(60, 'r'));
  EXPECT_EQ(uneven_keys, 0);
}

// Every key that changes what the handler reads or writes, while it counts.
TEST_F(MasterModeWithHandler, EveryKeyWhileCounting) {
  run_script("crcrv0.5\rv7\rrrcu0.25\rr");
  EXPECT_EQ(unit_X, 0.25L);
  EXPECT_EQ(counter_X.direction, 1);
}

}  // namespace

#include <string>

#include <gtest/gtest.h>

#include "handler_storm.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/acquire/axis_ops.h"
#include "readout/setup/encoder_mode.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "screen_fixture.h"
#include "case_name.h"

namespace {

// The box is the text window rows 5-20, columns 5-35: box (r, c) is screen
// (r + 4, c + 4).
std::string box_text(int row, int col, int length) { return pc::screen_text(row + 4, col + 4, length); }
uint8_t box_attr(int row, int col) { return pc::screen_attr(row + 4, col + 4); }

constexpr size_t kFieldWidth = 13;

class EncoderMode : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    mode = 1;
    draw_readout_frame();  // the box opens over the readout
  }
  // The box for `axis` after `keys`, left open: the screen as it stands then.
  static void run_open(const std::string& keys, char axis = 'x') {
    pc::push_text(keys.c_str());
    EXPECT_THROW(encoder_mode_screen(axis), KeysRanOut);
  }
  static void run(const std::string& keys, char axis = 'x') {
    pc::push_text(keys.c_str());
    pc::push_key(kEsc);
    encoder_mode_screen(axis);
  }
  static std::string zero_field() { return box_text(5, 18, kFieldWidth); }
  static std::string value_field() { return box_text(7, 18, kFieldWidth); }
  // `text` as a 13-cell field shows it.
  static std::string as_field(const std::string& text) { return padded(text, kFieldWidth); }
  // A box row: the label, then the field from column 18 to the edge.
  static std::string box_row(const std::string& label, const std::string& field) {
    return padded(label, 17) + padded(field, 14);
  }
};

TEST_F(EncoderMode, DrawsTheBoxOverABlankScreen) {
  mode = 2;
  backlash_Y.value = 12.5L;
  mode_zero[1][1] = 2.5L;  // mode B, Y
  counter_Y.direction = 1;
  run_open("", 'y');
  EXPECT_EQ(pc::screen_row(25), std::string(40, ' '));  // the readout's key line
  EXPECT_EQ(pc::screen_row(2), std::string(40, ' '));  // its title
  EXPECT_EQ(pc::screen_text(10, 36, 5), "     ");        // an error count
  EXPECT_EQ(box_text(1, 1, 31), "       Encoder Y  Mode B       ");
  EXPECT_EQ(box_attr(1, 1), 0x1F);
  EXPECT_EQ(box_attr(1, 31), 0x1F);
  EXPECT_EQ(box_text(5, 1, 31), box_row("   Reset to Zero", ""));
  EXPECT_EQ(box_text(7, 1, 31), box_row("   Current Value", " 10.000000"));
  EXPECT_EQ(box_text(9, 1, 31), box_row("   Count up/down", " +"));
  EXPECT_EQ(box_text(16, 1, 31), padded("                          Esc", 31));
  for (int row : {5, 7, 9}) {
    EXPECT_EQ(box_attr(row, 5), 0x70);
    EXPECT_EQ(box_attr(row, 18), 0x7E);
    EXPECT_EQ(box_attr(row, 30), 0x7E);
  }
  EXPECT_EQ(box_attr(5, 4), 0x74);   // R
  EXPECT_EQ(box_attr(7, 12), 0x74);  // V
  EXPECT_EQ(box_attr(9, 4), 0x74);   // C
  EXPECT_EQ(box_attr(16, 27), 0x70);
  EXPECT_EQ(box_attr(16, 1), 0x70);
}

TEST_F(EncoderMode, ModeLetters) {
  for (int16_t m = 1; m <= 4; ++m) {
    mode = m;
    run_open("", 'z');
    EXPECT_EQ(box_text(1, 8, 17), std::string("Encoder Z  Mode ") + "ABCD"[m - 1]);
  }
}

// Every key path on X from one starting state, mode B: position 12.5,
// compensated value 12.25 (more than a quarter of the 0.01 lash away), the B
// reference 2.5, errors 7.
struct KeyCase {
  const char* name;
  std::string keys;
  long double reference;   // mode_zero B, X after the keys
  long double encoder, value;
  int16_t direction, tension, errors, lash_preset, direction_flipped;
  const char* zero_field;
  const char* value_field;
};

class EncoderModeKeys : public EncoderMode, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(EncoderModeKeys, LeavesTheAxisAndTheBox) {
  const KeyCase& c = GetParam();
  mode = 2;
  encoder_X = 12.5L;
  backlash_X.value = 12.25L;
  mode_zero[1][0] = 2.5L;
  counter_X.errors = 7;
  lash_zeroed_X = 1;
  run_open(c.keys);
  EXPECT_EQ(mode_zero[1][0], c.reference);
  EXPECT_EQ(encoder_X, c.encoder);
  EXPECT_EQ(backlash_X.value, c.value);
  EXPECT_EQ(counter_X.direction, c.direction);
  EXPECT_EQ(backlash_X.tension, c.tension);
  EXPECT_EQ(shown_errors(1, 2), c.errors);
  EXPECT_EQ(shown_errors(1, 0), 7);  // a zero in B leaves Master's count
  EXPECT_EQ(lash_preset_X, c.lash_preset);
  EXPECT_EQ(backlash_X.direction_flipped, c.direction_flipped);
  EXPECT_EQ(zero_field(), as_field(c.zero_field));
  EXPECT_EQ(value_field(), as_field(c.value_field));
  // No other mode's reference and no other axis moves.
  for (int m : {0, 2, 3}) EXPECT_EQ(mode_zero[m][0], 0.0L) << m;
  EXPECT_EQ(mode_zero[1][1] + mode_zero[1][2], 0.0L);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncoderModeKeys,
    ::testing::Values(
        KeyCase{"Nothing", "", 2.5L, 12.5L, 12.25L, 0, 0, 7, 0, 0, "", " 9.750000"},
        KeyCase{"OtherKeysIgnored", "RVCx\x01", 2.5L, 12.5L, 12.25L, 0, 0, 7, 0, 0, "", " 9.750000"},
        // The zero: reference = position, tension toggled (0.25 > 0.0025).
        KeyCase{"Zero", "r", 12.5L, 12.5L, 12.5L, 0, 1, 0, 1, 0, "Now Zero    ", "0"},
        // Undo: the old value, the old reference, B's error count and the
        // entry tension back; the re-seed request stays.
        KeyCase{"ZeroUndo", "rr", 2.5L, 12.5L, 12.5L, 0, 0, 7, 1, 0, "Zero Undone", "10"},
        // The second zero finds no lag: the value is the position since the first.
        KeyCase{"ZeroUndoZero", "rrr", 12.5L, 12.5L, 12.5L, 0, 0, 0, 1, 0, "Now Zero    ", "0"},
        // A redraw keeps the zero state: the second r still undoes.
        KeyCase{"ZeroSurvivesRedraw", "rv\x1br", 2.5L, 12.5L, 12.5L, 0, 0, 7, 1, 0, "Zero Undone", "10"},
        KeyCase{"Value", "v5\r", 7.5L, 12.5L, 12.25L, 0, 0, 7, 0, 0, "", " 4.750000"},
        KeyCase{"ValueEsc", "v5\x1b", 2.5L, 12.5L, 12.25L, 0, 0, 7, 0, 0, "", " 9.750000"},
        KeyCase{"ValueTypedCancel", "v-99999\r", 2.5L, 12.5L, 12.25L, 0, 0, 7, 0, 0, "", " 9.750000"},
        KeyCase{"Reverse", "c", -2.5L, -12.5L, -12.25L, 1, 1, 7, 0, 1, "", " -9.750000"},
        KeyCase{"ReverseTwice", "cc", 2.5L, 12.5L, 12.25L, 0, 0, 7, 0, 1, "", " 9.750000"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EncoderMode, UndoClearsTheZeroRequestOfTheMasterScreen) {
  lash_zeroed_X = 1;
  run_open("rr");
  EXPECT_EQ(lash_zeroed_X, 0);
}

// c toggles the tension to 1 before the zero; the undo gives back the 0
// the box was entered with.
TEST_F(EncoderMode, UndoRestoresTheEntryTensionNotTheOneBeforeTheZero) {
  encoder_X = 1.0L;  // far from the value: the zero toggles too
  run_open("crr");
  EXPECT_EQ(backlash_X.tension, 0);
  EXPECT_EQ(counter_X.direction, 1);
}

struct TensionCase {
  long double encoder, value, distance;
  int16_t tension_after;
};

class EncoderModeTension : public EncoderMode, public ::testing::WithParamInterface<TensionCase> {};

TEST_P(EncoderModeTension, ZeroTogglesPastAQuarterOfTheLash) {
  const TensionCase& c = GetParam();
  encoder_X = c.encoder;
  backlash_X.value = c.value;
  backlash_X.distance = c.distance;
  run("r");
  EXPECT_EQ(backlash_X.tension, c.tension_after);
  EXPECT_EQ(backlash_X.value, c.encoder);
  EXPECT_EQ(mode_zero[0][0], c.encoder);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderModeTension,
                         ::testing::Values(TensionCase{0.30L, 0.27L, 0.1L, 1},  // 0.03 > 0.025
                                           TensionCase{0.30L, 0.27L, 0.2L, 0},  // 0.03 < 0.05
                                           TensionCase{0.27L, 0.30L, 0.1L, 1},  // either side
                                           TensionCase{5.0L, 5.0L, 0.0L, 0}),  // no lag, no lash
                         [](const auto& p) {
                           return "At" + case_number(p.param.encoder) + "Shown" + case_number(p.param.value) +
                                  "Lash" + case_number(p.param.distance);
                         });

TEST_F(EncoderMode, ReverseRecodesTheHistoryIntoTheNewBitOrder) {
  counter_Z.phase = 3;
  counter_Z.lastphase = 2;
  counter_Z.lastlastphase = 0;
  run("c", 'z');
  EXPECT_EQ(counter_Z.direction, 1);
  EXPECT_EQ(counter_Z.phase, 3);
  EXPECT_EQ(counter_Z.lastphase, 1);
  EXPECT_EQ(counter_Z.lastlastphase, 0);
  EXPECT_EQ(backlash_Z.direction_flipped, 1);
  EXPECT_EQ(backlash_X.direction_flipped + backlash_Y.direction_flipped, 0);
}

TEST_F(EncoderMode, ReverseWritesTheSignAtOnce) {
  run_open("c");
  EXPECT_EQ(box_text(9, 19, 1), "+");
  run_open("c");
  EXPECT_EQ(box_text(9, 19, 1), "-");
}

TEST_F(EncoderMode, UndoShowsSixSignificantDigits) {
  encoder_X = 123.456789L;
  run_open("rr");
  EXPECT_EQ(value_field(), as_field("123.457"));
}

// A value too wide for the line gives up decimals, then turns to exponent
// form, and never runs past the box's right edge.
struct WideCase {
  long double value;
  const char* shown;
};

class EncoderModeWide : public EncoderMode, public ::testing::WithParamInterface<WideCase> {};

TEST_P(EncoderModeWide, StaysOnItsLine) {
  backlash_X.value = GetParam().value;
  run_open("");
  EXPECT_EQ(box_text(7, 19, 13), as_field(GetParam().shown));
  EXPECT_EQ(box_text(8, 1, 31), std::string(31, ' '));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderModeWide,
                         ::testing::Values(WideCase{-12345.5L, "-12345.500000"},
                                           WideCase{123456.25L, "123456.250000"},
                                           WideCase{-123456.25L, "-123456.25000"},
                                           WideCase{1e15L, "1e+15"},
                                           WideCase{12345678901234.5L, "1.2345679e+13"},
                                           WideCase{1e400L, "Overflow"}),
                         [](const auto& p) { return case_name(p.param.shown); });

TEST_F(EncoderMode, OutsideTheModesAToDDoesNothing) {
  mode = 0;
  pc::push_key('r');
  encoder_mode_screen('x');
  EXPECT_EQ(pc::read_key(), 'r');
  EXPECT_EQ(mode_zero[0][0], 0.0L);
}

// The readout's axis key in mode A opens this box.
TEST_F(EncoderMode, OpenedByTheReadoutsAxisKey) {
  mode = 1;
  pc::push_key('y');
  EXPECT_THROW(readout(), KeysRanOut);
  EXPECT_EQ(box_text(1, 8, 17), "Encoder Y  Mode A");
}

// One count of X per interrupt, as the samplers write it.
void count_x() {
  encoder_X += unit_X;
  counter_X.phase = static_cast<int16_t>((counter_X.phase + 1) & 3);
  counter_X.errors += 1;
  counter_X.changed = 1;
}

// Interrupts keep coming while the box works.
TEST_F(EncoderMode, KeysWhileTheHandlerCounts) {
  unit_X = 1.0L;
  handler_storm::Storm storm(count_x);
  run("rrcccc" "v3\r" "cc" "r");
  storm.end();
  // The last zero took the position once, for the reference and the value.
  EXPECT_EQ(backlash_X.value, mode_zero[0][0]);
  EXPECT_EQ(counter_X.direction, 0);
  EXPECT_GT(handler_storm::runs, 0);
}

}  // namespace

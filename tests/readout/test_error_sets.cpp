// The error count each coordinate set shows: one running total per axis, a
// baseline per set. Which baselines each operation moves, on Y, from a total
// of 12 with set A's baseline at 2 (Master, B, C and D show 12, A shows 10).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/screen/keyboard.h"
#include "readout/acquire/axis_ops.h"
#include "readout/screens/readout.h"
#include "readout/frame/dialogs.h"
#include "readout/setup/encoder_mode.h"
#include "readout/setup/master_mode.h"
#include "readout/setup/rotary_settings.h"
#include "readout/state/state.h"
#include "screen_fixture.h"

namespace {

using Shown = std::array<int32_t, 5>;  // Master, A, B, C, D
constexpr Shown kBefore = {12, 10, 12, 12, 12};
constexpr Shown kAllZero = {0, 0, 0, 0, 0};

struct SetCase {
  const char* name;
  int16_t mode;      // the coordinate set selected
  const char* keys;  // then Esc, for a screen
  void (*operation)();
  Shown shown;
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

void readout_zero() { zero_axis('y'); }
void master_screen() { master_mode_screen('y'); }
void encoder_screen() { encoder_mode_screen('y'); }
void rotary_screen() {
  rotary_Y = 1;
  rotary_settings_screen('y');
}
void zero_all() { zero_all_dialog(); }

class ErrorSets : public ScreenTest, public ::testing::WithParamInterface<SetCase> {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    encoder_Y = 5;
    counter_Y.errors = 12;
    error_base[1][1] = 2;
  }
  static Shown shown() {
    Shown s{};
    for (int set = 0; set < 5; ++set) s[set] = shown_errors(2, set);
    return s;
  }
};

TEST_P(ErrorSets, MovesTheBaselinesOfItsSets) {
  const SetCase& c = GetParam();
  ASSERT_EQ(shown(), kBefore);
  mode = c.mode;
  pc::push_text(c.keys);
  if (c.operation != readout_zero) pc::push_key(kEsc);
  c.operation();
  EXPECT_EQ(shown(), c.shown);
  EXPECT_EQ(counter_Y.errors, 12);  // the total itself never moves
  // X and Z are not touched.
  for (int set = 0; set < 5; ++set) EXPECT_EQ(shown_errors(1, set) + shown_errors(3, set), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ErrorSets,
    ::testing::Values(
        // A zero in a set A-D: that set's.
        SetCase{"F2InSetA", 1, "", readout_zero, {12, 0, 12, 12, 12}},
        SetCase{"F2InSetD", 4, "", readout_zero, {12, 10, 12, 12, 0}},
        SetCase{"ZeroOnTheEncoderModeScreen", 2, "r", encoder_screen, {12, 10, 0, 12, 12}},
        // A zero of the absolute position: all five.
        SetCase{"F2InMaster", 0, "", readout_zero, kAllZero},
        SetCase{"ZeroOnTheMasterModeScreen", 0, "r", master_screen, kAllZero},
        SetCase{"ZeroOnTheRotaryScreen", 0, "r", rotary_screen, kAllZero},
        SetCase{"ZeroAll", 0, "y", zero_all, kAllZero},
        // A preset: none.
        SetCase{"PresetOnTheMasterModeScreen", 0, "v5\r", master_screen, kBefore},
        SetCase{"PresetOnTheEncoderModeScreen", 3, "v5\r", encoder_screen, kBefore},
        // The undo of a zero: exactly what the zero moved, back.
        SetCase{"UndoOnTheMasterModeScreen", 0, "rr", master_screen, kBefore},
        SetCase{"UndoOnTheEncoderModeScreen", 2, "rr", encoder_screen, kBefore},
        SetCase{"UndoOnTheRotaryScreen", 0, "rr", rotary_screen, kBefore}),
    [](const auto& p) { return std::string(p.param.name); });

// Errors counted between a zero and its undo stay counted in every set.
void errors_then_undo() {
  static bool counted = false;
  if (!counted) {
    counted = true;
    counter_Y.errors += 3;
    pc::push_keys({'r', kEsc});
    return;
  }
  counted = false;
  throw KeysRanOut{};
}

TEST_F(ErrorSets, ErrorsSinceTheZeroSurviveItsUndo) {
  pc::set_empty_queue_handler(errors_then_undo);
  pc::push_key('r');
  master_mode_screen('y');
  EXPECT_EQ(shown(), (Shown{15, 13, 15, 15, 15}));
}

}  // namespace

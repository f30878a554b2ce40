/*
 * Plays scripted keys into the menu dialogs for interrupt line, printer port, display time and
 * zeroing, then checks the settings, the screen and the bus traffic. A bus tap collects port
 * writes during each test, which shows whether a port choice reached the hardware. Dialogs that
 * refuse a key wait for another one, so scripts must supply it, and an empty key queue afterwards
 * shows that nothing was left unread.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pic.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/sampler.h"
#include "readout/acquire/axis_ops.h"
#include "readout/frame/dialogs.h"
#include "readout/state/state.h"
#include "case_name.h"

using frame_test::FrameTest;

namespace {

// Window (row, col) of the dialog panel on the screen.
std::string dialog_text(int row, int col, int length) {
  // Window position (1, 1) is screen position (5, 15), hence the offsets of 4 and 14.
  return pc::screen_text(row + 4, col + 14, length);
}
uint8_t dialog_attr(int row, int col) { return pc::screen_attr(row + 4, col + 14); }

const std::string kNothingDone = "Nothing done!    Press any key to continue...";

// Kept at file level because the tap callback is a plain function and is registered with a null
// context.
std::vector<uint16_t> data_writes;
void record_writes(void*, const pc::BusAccess& access) {
  // Ports 0x20 and 0x21 belong to the interrupt controller, and its traffic would hide the writes
  // that matter here.
  if (access.write && access.port != 0x20 && access.port != 0x21)
    data_writes.push_back(access.port);
}

class MenuDialogTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    pc::pic_reset();
    pc::set_video_mode(pc::VideoMode::text80);
    // Emptied before the tap is set, so the list holds just this test's writes.
    data_writes.clear();
    pc::bus_set_tap(&record_writes, nullptr);
  }
  void TearDown() override {
    // The tap goes first, so writes made by the base teardown are not recorded.
    pc::bus_set_tap(nullptr, nullptr);
    FrameTest::TearDown();
  }
};

// The body covers rows 5 to 19 and columns 15 to 64, and the shadow lies on row 20 and column 65.
// The cells just outside keep the plain attribute 0x07.
TEST_F(MenuDialogTest, PanelIsGreyWithABlackShadow) {
  dialog_panel();
  EXPECT_EQ(pc::screen_attr(5, 15) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(19, 64) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(20, 15) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(20, 65) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(5, 65) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(5, 14), 0x07);  // outside: untouched
  EXPECT_EQ(pc::screen_attr(21, 15), 0x07);
  // The grey rectangle is the text window.
  pc::set_position(1, 1);
  pc::write_text("*");
  EXPECT_EQ(pc::screen_text(5, 15, 1), "*");
}

struct IrqCase {
  const char* name;
  std::vector<int> keys;
  int16_t mask, vector;
  bool nothing_done;
};

class IrqDialog : public MenuDialogTest, public ::testing::WithParamInterface<IrqCase> {};

// The empty queue at the end matters for extended keys, which arrive as a zero and a second code:
// a leftover half would be taken as the next command.
TEST_P(IrqDialog, Keys) {
  for (int key : GetParam().keys) pc::push_key(key);
  irq_settings_dialog();
  EXPECT_EQ(irq_mask, GetParam().mask);
  EXPECT_EQ(irq_vector, GetParam().vector);
  EXPECT_EQ(dialog_text(13, 3, kNothingDone.size()) == kNothingDone, GetParam().nothing_done);
  EXPECT_FALSE(pc::key_waiting());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IrqDialog,
    ::testing::Values(IrqCase{"Seven", {'7'}, 0x80, 15, false},
                      IrqCase{"Five", {'5'}, 0x20, 13, false},
                      IrqCase{"Esc", {kEsc}, 0x80, 15, false},
                      IrqCase{"OtherKey", {'6', 'x'}, 0x80, 15, true},
                      IrqCase{"ExtendedKey", {0, 72}, 0x80, 15, true},
                      IrqCase{"ExtendedKeyDismisses", {'6', 0, 79}, 0x80, 15, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuDialogTest, IrqDialogTexts) {
  irq_mask = 0x20;
  irq_vector = 13;
  pc::push_key('7');
  // The panel still says IRQ 5 after 7 was chosen, because the current setting is printed before
  // the key is read.
  irq_settings_dialog();
  EXPECT_EQ(dialog_text(5, 9, 30), "Interrupt is now set at: IRQ 5");
  EXPECT_EQ(dialog_text(7, 9, 30), "Two IRQs are available 5 and 7");
  EXPECT_EQ(dialog_text(10, 9, 26), "Choose which IRQ to use: 7");  // echoed
  EXPECT_EQ(dialog_attr(10, 9), 0x7E);
  EXPECT_EQ(dialog_text(15, 36, 14), " Esc to Cancel");
  EXPECT_EQ(dialog_attr(5, 9), 0x70);
}

// 0x21 has two bits set and equals neither known mask, so the place for the number stays blank.
TEST_F(MenuDialogTest, IrqDialogWithAnOddMaskNamesNoLine) {
  irq_mask = 0x21;
  pc::push_key(kEsc);
  irq_settings_dialog();
  EXPECT_EQ(dialog_text(5, 9, 40), "Interrupt is now set at:                ");
}

struct PortCase {
  const char* name;
  std::vector<int> keys;
  int16_t base;
  bool data_written;
};

// The base is a signed 16-bit value, so addresses from 32768 up are stored as negative numbers.
// The cast to unsigned gives back the port number seen on the bus.
class PortDialog : public MenuDialogTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortDialog, Keys) {
  lpt_base = 888;
  for (int key : GetParam().keys) pc::push_key(key);
  lpt_port_dialog();
  EXPECT_EQ(lpt_base, GetParam().base);
  EXPECT_FALSE(pc::key_waiting());
  // Comparing the whole list demands exactly one write, to the base that is in force after the
  // dialog.
  if (GetParam().data_written)
    EXPECT_EQ(data_writes, std::vector<uint16_t>{static_cast<uint16_t>(GetParam().base)});
  else
    EXPECT_TRUE(data_writes.empty());
  EXPECT_EQ(lpt_status_addr, 889);  // never changed by a port choice
}

// Puts the menu choice 4 in front, so the remaining characters go to the number entry.
std::vector<int> custom(const char* typed) {
  std::vector<int> keys{'4'};
  for (const char* c = typed; *c; ++c) keys.push_back(*c);
  return keys;
}

// Entries are rounded to the nearest whole number and then cut to 16 bits: 70000 - 65536 = 4464
// and 40000 - 65536 = -25536. Esc at the menu still writes to the unchanged port, while Esc inside
// the custom entry writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortDialog,
    ::testing::Values(PortCase{"Lpt1", {'1'}, 888, true}, PortCase{"Lpt2", {'2'}, 632, true},
                      PortCase{"Lpt3", {'3'}, 956, true}, PortCase{"Esc", {kEsc}, 888, true},
                      PortCase{"OtherKey", {'5', ' '}, 888, true},
                      PortCase{"ExtendedKeyDismisses", {'5', 0, 79}, 888, true},
                      PortCase{"CustomRoundsUp", custom("1000.6\r"), 1001, true},
                      PortCase{"CustomRoundsDown", custom("1000.4\r"), 1000, true},
                      PortCase{"CustomWraps", custom("70000\r"), 4464, true},
                      PortCase{"CustomWrapsNegative", custom("40000\r"), -25536, true},
                      PortCase{"CustomNegative", custom("-1\r"), -1, true},
                      PortCase{"CustomCancelled", custom("123\x1b"), 888, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuDialogTest, PortDialogTexts) {
  // The first x is a refused choice and the second answers the wait after the message.
  pc::push_keys({'x', 'x'});
  lpt_port_dialog();
  EXPECT_EQ(dialog_text(5, 9, 29), "1: LPT1 decimal 888 (hex 378)");
  EXPECT_EQ(dialog_text(6, 9, 29), "2: LPT2 decimal 632 (hex 278)");
  EXPECT_EQ(dialog_text(7, 9, 29), "3: LPT3 decimal 956 (hex 3BC)");
  EXPECT_EQ(dialog_text(8, 9, 34), "4: Custom entry of decimal address");
  EXPECT_EQ(dialog_text(9, 12, 20), "(for advanced users)");
  // The custom prompt belongs on this row, which stays blank unless 4 is chosen.
  EXPECT_EQ(dialog_text(11, 9, 27), std::string(27, ' '));
  EXPECT_EQ(dialog_text(13, 3, kNothingDone.size()), kNothingDone);
  EXPECT_EQ(dialog_attr(13, 3), 0x7E);
  EXPECT_EQ(dialog_attr(5, 9), 0x70);
}

TEST_F(MenuDialogTest, PortOfTheCustomEntryIsPromptedInTheField) {
  pc::push_keys({'4', '7'});
  // The script ends in the middle of the entry, so the prompt and the echoed digit can be read
  // before the dialog goes on.
  EXPECT_THROW(lpt_port_dialog(), KeysRanOut);
  EXPECT_EQ(dialog_text(11, 6, 35), "Enter Port Decimal Address to use 7");
}

struct TimeCase {
  const char* typed;
  int16_t value;
};

class TimeDialog : public MenuDialogTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(TimeDialog, StoresWhatIsTypedUnlessEsc) {
  pc::push_text(GetParam().typed);
  time_display_dialog();
  EXPECT_EQ(time_display, GetParam().value);
}

// The value before each case is 10, so a result of 10 means that the typed number was not stored.
// Enter on an empty field stores 0.
INSTANTIATE_TEST_SUITE_P(Cases, TimeDialog,
                         ::testing::Values(TimeCase{"25\r", 25}, TimeCase{"0\r", 0},
                                           TimeCase{"-5\r", -5}, TimeCase{"5000\r", 5000},
                                           TimeCase{"12\x1b", 10}, TimeCase{"9999\r", 10},
                                           TimeCase{"\r", 0}),
                         [](const auto& p) {
                           std::string typed = p.param.typed;
                           // The last character says how the entry ended. It goes into the name as
                           // a word, because test names may hold only letters, digits and
                           // underscores.
                           char end = typed.back();
                           typed.pop_back();
                           return "Typed" + case_name(typed.empty() ? "" : typed) + (end == '\r' ? "_Enter" : "_Esc");
                         });

TEST_F(MenuDialogTest, TimeDialogTexts) {
  time_display = 300;
  EXPECT_THROW(time_display_dialog(), KeysRanOut);
  EXPECT_EQ(dialog_text(1, 3, 43), "Time display value is used when IRQ is off.");
  EXPECT_EQ(dialog_text(11, 3, 43), "without errors showing up.  Between 1 & 300");
  EXPECT_EQ(dialog_attr(1, 3), 0x7E);
  EXPECT_EQ(dialog_text(13, 7, 29), "Current time display is:  300");
  EXPECT_EQ(dialog_attr(13, 7), 0x70);
  // The label takes columns 7 to 30 and two blanks follow, so the number starts at column 33, in
  // its own colour.
  EXPECT_EQ(dialog_attr(13, 33), 0x74);
  EXPECT_EQ(dialog_text(15, 7, 29), "Enter new time display value:");
}

class ZeroAllDialogTest : public MenuDialogTest {
 protected:
  void SetUp() override {
    MenuDialogTest::SetUp();
    // Every value starts nonzero, so both a missed reset and an unwanted one are visible.
    encoder_X = 1.5L;
    encoder_Y = -2;
    encoder_Z = 3;
    for (auto& group : mode_zero)
      for (auto& entry : group) entry = 7;
    counter_X.errors = counter_Y.errors = counter_Z.errors = 4;
    revolutions_X = 2;
    backlash_X.value = 1.25L;
    backlash_Y.tension = 1;
  }
  // Samples one or two fields from each group that a confirmed zeroing would change.
  void expect_untouched() {
    EXPECT_EQ(encoder_X, 1.5L);
    EXPECT_EQ(encoder_Y, -2);
    EXPECT_EQ(mode_zero[3][2], 7);
    EXPECT_EQ(counter_Z.errors, 4);
    EXPECT_EQ(lash_zeroed_X, 0);
  }
};

TEST_F(ZeroAllDialogTest, YesZeroesEveryCoordinateSet) {
  pc::push_key('y');
  zero_all_dialog();
  EXPECT_EQ(encoder_X, 0);
  EXPECT_EQ(encoder_Y, 0);
  EXPECT_EQ(encoder_Z, 0);
  for (auto& group : mode_zero)
    for (auto& entry : group) EXPECT_EQ(entry, 0);
  // Errors are read through shown_errors for each axis and coordinate set, so a count that
  // reappears in one of the sets is caught too.
  for (int axis = 1; axis <= 3; ++axis)
    for (int set = 0; set <= 4; ++set) EXPECT_EQ(shown_errors(axis, set), 0) << axis << set;
  // Zeroing leaves a request for each axis, which the backlash routine serves and clears on its
  // next call. The shown backlash value and the tension are therefore still unchanged here.
  EXPECT_EQ(lash_zeroed_X + lash_zeroed_Y + lash_zeroed_Z, 3);
  EXPECT_EQ(lash_preset_X, 0);
  EXPECT_EQ(revolutions_X, 2);
  EXPECT_EQ(backlash_X.value, 1.25L);
  EXPECT_EQ(backlash_Y.tension, 1);
  EXPECT_EQ(dialog_text(6, 4, 45), "Are you sure you want to rezero all encoders,");
  EXPECT_EQ(dialog_text(8, 4, 41), "including Absolute and Incremental modes?");
  EXPECT_EQ(dialog_text(10, 24, 3), "y/n");
  EXPECT_EQ(dialog_attr(10, 24), 0x7E);
}

TEST_F(ZeroAllDialogTest, RotaryAxisZeroedCountsNoRevolution) {
  // Both samplers last recorded 2, then 1: a move to 0 would count a
  // revolution down, a zero must not.
  for (SamplerState* s : {&poll_state, &irq_state}) {
    // Polling and the interrupt handler keep separate records, so both must be reset. With one of
    // them left at 2 and 1, the jump to 0 would look like continued downward motion.
    s->lastlastpos_X = s->lastlastpos_Y = s->lastlastpos_Z = 2;
    s->lastpos_X = s->lastpos_Y = s->lastpos_Z = 1;
  }
  pc::push_key('y');
  zero_all_dialog();
  for (SamplerState* s : {&poll_state, &irq_state}) {
    EXPECT_EQ(s->lastpos_X + s->lastpos_Y + s->lastpos_Z, 0);
    EXPECT_EQ(s->lastlastpos_X + s->lastlastpos_Y + s->lastlastpos_Z, 0);
  }
}

TEST_F(ZeroAllDialogTest, NoShowsNothingDone) {
  pc::push_keys({'n', 'x'});
  zero_all_dialog();
  expect_untouched();
  EXPECT_EQ(dialog_text(13, 3, kNothingDone.size()), kNothingDone);
  EXPECT_FALSE(pc::key_waiting());
}

TEST_F(ZeroAllDialogTest, ExtendedKeyDismissesTheMessageWhole) {
  // The zero and the 79 are one keypress, and the wait has to take both.
  pc::push_keys({'n', 0, 79});
  zero_all_dialog();
  expect_untouched();
  EXPECT_FALSE(pc::key_waiting());
}

TEST_F(ZeroAllDialogTest, CapitalYIsNotYes) {
  pc::push_keys({'Y', 'x'});
  zero_all_dialog();
  expect_untouched();
}

TEST_F(ZeroAllDialogTest, EscDoesNothing) {
  // Esc closes without the message, so this single key is enough; a wait for another would find
  // the script empty.
  pc::push_key(kEsc);
  zero_all_dialog();
  expect_untouched();
  EXPECT_EQ(dialog_text(13, 3, 13), std::string(13, ' '));
}

}  // namespace

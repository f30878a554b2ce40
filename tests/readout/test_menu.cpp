#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/main_menu.h"
#include "readout/frame/port_irq.h"
#include "readout/frame/settings.h"
#include "readout/frame/startup.h"
#include "readout/state/state.h"
#include "case_name.h"

using frame_test::FrameTest;

namespace {

class MainMenuTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    pc::pic_reset();
    pc::enable();
  }
  void TearDown() override {
    pc::set_vector(15, pc::default_handler());
    pc::set_vector(13, pc::default_handler());
    pc::pic_reset();
    FrameTest::TearDown();
  }
  // Runs the menu on a key script; answers true when it returned (exit
  // confirmed), false when the script ran out first.
  bool run_menu(const std::vector<int>& keys) {
    for (int key : keys) pc::push_key(key);
    try {
      main_menu();
      return true;
    } catch (const KeysRanOut&) {
      return false;
    }
  }
};

TEST_F(MainMenuTest, DrawsTitleFramePanelItemsAndPortLine) {
  EXPECT_FALSE(run_menu({}));
  EXPECT_EQ(pc::video_mode(), pc::VideoMode::text80);
  EXPECT_FALSE(pc::cursor_visible());  // waiting for a key, no cursor
  EXPECT_EQ(pc::screen_text(1, 1, 2), "  ");
  EXPECT_EQ(pc::screen_attr(1, 1) >> 4, 1);
  EXPECT_EQ(pc::screen_text(1, 19, 42), "DIGITAL READOUT  Quadrature encoder reader");
  EXPECT_EQ(pc::screen_attr(1, 19), 0x4E);
  EXPECT_EQ(pc::screen_attr(1, 2), 0x47);  // the bar's blanks, before the title colour
  EXPECT_EQ(pc::screen_attr(1, 79) >> 4, 4);
  EXPECT_EQ(pc::screen_attr(1, 80) >> 4, 1);
  EXPECT_EQ(pc::screen_text(24, 60, 11), "Esc to Quit");
  EXPECT_EQ(pc::screen_attr(24, 60), 0x17);
  // Frame: double-line box characters, red on blue.
  EXPECT_EQ(pc::screen_char(24, 2), 200);
  EXPECT_EQ(pc::screen_char(24, 79), 188);
  for (int row = 2; row <= 23; ++row) {
    EXPECT_EQ(pc::screen_char(row, 2), 186) << row;
    EXPECT_EQ(pc::screen_char(row, 79), 186) << row;
  }
  EXPECT_EQ(pc::screen_text(24, 3, 56), std::string(56 * 1, '\xCD'));
  EXPECT_EQ(pc::screen_text(24, 72, 7), std::string(7, '\xCD'));
  EXPECT_EQ(pc::screen_char(24, 59), ' ');
  EXPECT_EQ(pc::screen_char(24, 71), ' ');
  EXPECT_EQ(pc::screen_attr(24, 3), 0x14);
  EXPECT_EQ(pc::screen_attr(12, 79), 0x14);
  // Panel with its shadow.
  EXPECT_EQ(pc::screen_attr(5, 15) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(19, 64) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(5, 65) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(20, 15) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(20, 65) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(20, 66) >> 4, 1);
  EXPECT_EQ(pc::screen_attr(4, 15) >> 4, 1);
  // Items, hot letters in red.
  const std::vector<std::pair<int, std::string>> items = {
      {6, "Read Encoders"}, {8, "Zero All Encoders"}, {10, "LPT Port"}, {12, "IRQ Settings"},
      {14, "Time Display"}, {16, "Help"},           {18, "About"}};
  for (const auto& [row, text] : items) {
    EXPECT_EQ(pc::screen_text(row, 28, text.size()), text);
    EXPECT_EQ(pc::screen_attr(row, 28), 0x74) << text;
    EXPECT_EQ(pc::screen_attr(row, 29), 0x70) << text;
  }
  EXPECT_EQ(pc::screen_text(19, 55, 7), "IRQ OFF");
  EXPECT_EQ(pc::screen_attr(19, 59), 0x74);
  EXPECT_EQ(pc::screen_attr(19, 55), 0x70);
  EXPECT_EQ(pc::screen_text(4, 62, 9), "LPT1 IRQ7");
  EXPECT_EQ(pc::screen_attr(4, 62), 0x17);
}

struct PortLineCase {
  int16_t base, mask, on;
  const char* row4;  // from column 62
  const char* row19;  // from column 55
};

class MenuPortLine : public MainMenuTest, public ::testing::WithParamInterface<PortLineCase> {};

TEST_P(MenuPortLine, ShowsPortAndInterrupt) {
  lpt_base = GetParam().base;
  irq_mask = GetParam().mask;
  irq_on = GetParam().on;
  run_menu({});
  std::string row4 = GetParam().row4;
  EXPECT_EQ(pc::screen_text(4, 62, row4.size()), row4);
  EXPECT_EQ(pc::screen_text(19, 55, 7), GetParam().row19);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuPortLine,
    ::testing::Values(PortLineCase{888, 0x80, 0, "LPT1 IRQ7", "IRQ OFF"},
                      PortLineCase{632, 0x20, 1, "LPT2 IRQ5", "IRQ ON "},
                      PortLineCase{956, 0x80, 1, "LPT3 IRQ7", "IRQ ON "},
                      PortLineCase{1000, 0x20, 0, "decimal 1000 IRQ5", "IRQ OFF"},
                      PortLineCase{-5, 0x80, 0, "decimal -5 IRQ7", "IRQ OFF"},
                      PortLineCase{888, 0x21, 2, "LPT1", "    O  "}),
    [](const auto& p) { return case_name(p.param.row4); });

TEST_F(MainMenuTest, EscThenYesExits) { EXPECT_TRUE(run_menu({kEsc, 'y'})); }
TEST_F(MainMenuTest, QThenYesExits) { EXPECT_TRUE(run_menu({'q', 'y'})); }
TEST_F(MainMenuTest, OnlyLowerCaseYesExits) {
  EXPECT_FALSE(run_menu({kEsc, 'Y', 'q', kEsc, 'Q', 'y', 'n'}));
  // Back on a freshly drawn menu: the box is gone.
  EXPECT_EQ(pc::screen_attr(12, 18) >> 4, 7);
}

TEST_F(MainMenuTest, ConfirmExitBox) {
  pc::set_video_mode(pc::VideoMode::text80);
  pc::push_key('y');
  EXPECT_EQ(confirm_exit(), 1);
  EXPECT_EQ(pc::screen_text(12, 18, 44), "     Are you sure you want to exit? y/n     ");
  EXPECT_EQ(pc::screen_attr(12, 18), 0x4E);
  EXPECT_EQ(pc::screen_attr(11, 60), 0x4E);
  EXPECT_EQ(pc::screen_text(11, 18, 44), std::string(44, ' '));
  for (int row = 11; row <= 13; ++row) EXPECT_EQ(pc::screen_attr(row, 61) >> 4, 0) << row;
  EXPECT_EQ(pc::screen_attr(14, 18) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(14, 61) >> 4, 0);
  EXPECT_FALSE(pc::cursor_visible());
  // Any other key closes the box; an extended key is taken whole.
  for (std::vector<int> keys : {std::vector<int>{'Y'}, {kEsc}, {'n'}, {0, 79}}) {
    for (int key : keys) pc::push_key(key);
    EXPECT_EQ(confirm_exit(), 0) << keys[0];
    EXPECT_FALSE(pc::key_waiting()) << keys[0];
  }
}

// End (0, 79 "O") dismissing the exit box or the About box must not reach
// the menu, where "O" toggles the interrupt mode.
TEST_F(MainMenuTest, ExtendedKeyThatDismissesABoxDoesNotReachTheMenu) {
  run_menu({kEsc, 0, 79, 'a', 0, 79});
  EXPECT_EQ(irq_on, 0);
  EXPECT_EQ(pc::screen_text(1, 19, 15), "DIGITAL READOUT");
}

TEST_F(MainMenuTest, ToggleKeys) {
  run_menu({'o'});
  EXPECT_EQ(irq_on, 1);
  EXPECT_EQ(pc::screen_text(19, 55, 7), "IRQ ON ");
  run_menu({'O'});
  EXPECT_EQ(irq_on, 0);
}

TEST_F(MainMenuTest, UnlistedKeysOnlyRedraw) {
  run_menu({'R', 'x', 'Z', 'L', 'I', 'T', 'H', 'N', kEnter, ' '});
  EXPECT_EQ(irq_on, 0);
  EXPECT_EQ(pc::screen_text(1, 19, 15), "DIGITAL READOUT");
}

TEST_F(MainMenuTest, ExtendedKeyIsTwoKeys) {
  // 0 redraws; the second code is taken like a character ('o' toggles).
  run_menu({0, 'o'});
  EXPECT_EQ(irq_on, 1);
  run_menu({0, 59});  // F1: ';' is not a menu key
  EXPECT_EQ(irq_on, 1);
}

TEST_F(MainMenuTest, AboutBox) {
  EXPECT_FALSE(run_menu({'A', 'x', 'a'}));
  // Still in the second About box: window rows 3-22, columns 10-69.
  EXPECT_EQ(pc::screen_text(3, 23, 12), "Version 3.02");
  EXPECT_EQ(pc::screen_attr(3, 23), 0x7F);
  EXPECT_EQ(pc::screen_text(9, 12, 50), "This program will make your computer into a Vantor");
  EXPECT_EQ(pc::screen_text(10, 12, 54), "indexing reader for three 5V encoders.  See vantor.txt");
  EXPECT_EQ(pc::screen_text(11, 12, 55), "and no_irq.gif for attaching encoders to your LPT port.");
  EXPECT_EQ(pc::screen_attr(9, 12), 0x74);
  EXPECT_EQ(pc::screen_text(22, 26, 28), "Press any key to continue...");
  EXPECT_EQ(pc::screen_attr(22, 26), 0x74);
  EXPECT_EQ(pc::screen_attr(3, 10) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(22, 69) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(23, 10) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(3, 70) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(23, 70) >> 4, 0);
  EXPECT_EQ(pc::screen_attr(23, 71) >> 4, 1);
  EXPECT_FALSE(pc::cursor_visible());
}

// Each choice runs to completion and comes back to a freshly drawn menu.
struct DispatchCase {
  const char* name;
  std::vector<int> keys;
  void (*check)();
};

class MenuDispatch : public MainMenuTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(MenuDispatch, RunsTheChoiceAndRedraws) {
  encoder_X = 5;
  EXPECT_FALSE(run_menu(GetParam().keys));
  EXPECT_EQ(pc::screen_text(1, 19, 15), "DIGITAL READOUT");
  GetParam().check();
}

std::string row4() { return pc::screen_text(4, 62, 9); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuDispatch,
    ::testing::Values(
        DispatchCase{"ZeroAll", {'z', 'y'}, [] { EXPECT_EQ(encoder_X, 0); }},
        DispatchCase{"LptPort", {'l', '3'},
                     [] {
                       EXPECT_EQ(lpt_base, 956);
                       EXPECT_EQ(row4(), "LPT3 IRQ7");
                     }},
        DispatchCase{"TimeDisplay", {'t', '4', '2', kEnter}, [] { EXPECT_EQ(time_display, 42); }},
        DispatchCase{"IrqSettings", {'i', '5'},
                     [] {
                       EXPECT_EQ(irq_mask, 0x20);
                       EXPECT_EQ(row4(), "LPT1 IRQ5");
                     }},
        DispatchCase{"HelpWithoutAFile", {'h', 'x'}, [] {}},
        DispatchCase{"ReadEncodersInPollingModeLeavesTheVector", {'r', kEsc},
                     [] { EXPECT_EQ(pc::get_vector(15), pc::default_handler()); }},
        // Interrupt mode chosen: the handler goes on at once, and again after
        // the IRQ Settings dialog, on the line chosen there.
        DispatchCase{"IrqOnInstallsTheHandler", {'o'},
                     [] {
                       EXPECT_EQ(pc::get_vector(15), &port_interrupt);
                       EXPECT_EQ(pc::in_byte(0x21) & 0x80, 0);
                     }},
        DispatchCase{"IrqOffGivesTheVectorBack", {'o', 'o'},
                     [] {
                       EXPECT_EQ(pc::get_vector(15), pc::default_handler());
                       EXPECT_EQ(pc::in_byte(0x21) & 0x80, 0x80);
                     }},
        DispatchCase{"IrqSettingsReinstallsOnTheLineChosen", {'o', 'i', '5'},
                     [] {
                       EXPECT_EQ(pc::get_vector(13), &port_interrupt);
                       EXPECT_EQ(pc::get_vector(15), pc::default_handler());
                       EXPECT_EQ(pc::in_byte(0x21) & 0xA0, 0x80);
                     }},
        DispatchCase{"IrqSettingsCancelledReinstalls", {'o', 'i', kEsc},
                     [] { EXPECT_EQ(pc::get_vector(15), &port_interrupt); }},
        DispatchCase{"IrqSettingsInPollingModeInstallsNothing", {'i', '5'},
                     [] { EXPECT_EQ(pc::get_vector(13), pc::default_handler()); }},
        // The handler stays installed after the readout is left.
        DispatchCase{"ReadEncodersInInterruptModeInstallsTheHandler", {'o', 'r', kEsc},
                     [] {
                       EXPECT_EQ(irq_on, 1);
                       EXPECT_EQ(pc::get_vector(15), &port_interrupt);
                     }}),
    [](const auto& p) { return std::string(p.param.name); });

// The whole run: start-up in its order, the menu, and the shutdown with the
// settings saved before the port's interrupt is switched off.
struct Step {
  uint16_t port;
  uint16_t value;
  bool file_on_disk;
  bool operator==(const Step&) const = default;
};
std::vector<Step> steps;
// Writes to 0x20 are left out: the timer's IRQ 0, unmasked as at start, may
// come due at any enable, and its default handler ends it there.
void record_step(void*, const pc::BusAccess& access) {
  if (access.write && access.port != 0x20) steps.push_back({access.port, access.value, std::filesystem::exists("encode.cfg")});
}

// A settings file that chose interrupt mode: the handler is on from the
// start, before any Read Encoders.
TEST_F(MainMenuTest, StartUpInInterruptModeInstallsTheHandler) {
  irq_on = 1;
  save_settings();
  start_up();
  EXPECT_EQ(irq_on, 1);
  EXPECT_EQ(pc::get_vector(15), &port_interrupt);
  EXPECT_EQ(pc::in_byte(0x21) & 0x80, 0);
  port_irq_off();
}

TEST_F(MainMenuTest, ProgramRunsStartUpMenuAndShutdownInOrder) {
  lpt_base = 956;  // set_defaults comes first and gives 888 back
  steps.clear();
  pc::bus_set_tap(&record_step, nullptr);
  pc::push_keys({'x', kEsc, 'y'});
  int code = run_readout();
  pc::bus_set_tap(nullptr, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(pc::video_mode(), pc::VideoMode::start);
  EXPECT_NE(std::string(pc::start_mode_output()).find("does not exist"), std::string::npos);
  ASSERT_GE(steps.size(), 3u);
  EXPECT_EQ(steps.front(), (Step{0x378, 0, false}));  // 0 on the data lines at start
  // Interrupt off after the save: control 0, then the line masked.
  EXPECT_EQ(steps[steps.size() - 2], (Step{0x37A, 0, true}));
  EXPECT_EQ(steps.back(), (Step{0x21, 0xB8, true}));
  EXPECT_TRUE(std::filesystem::exists("encode.cfg"));
}

}  // namespace

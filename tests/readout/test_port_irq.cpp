#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/dialogs.h"
#include "readout/frame/port_irq.h"
#include "readout/state/state.h"
#include "screen_fixture.h"

namespace {

struct Access {
  uint16_t port;
  bool write;
  uint16_t value;
  bool interrupts_enabled;
  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Access& a) {
  return out << (a.write ? "out " : "in ") << std::hex << a.port << "=" << a.value
             << (a.interrupts_enabled ? " (IF set)" : "");
}

std::vector<Access> trace;

// The timer's IRQ 0, unmasked as at start, may come due at any enable; the
// end-of-interrupt of its default handler is no access of the code under test.
void record(void*, const pc::BusAccess& access) {
  if (access.port == 0x20) return;
  trace.push_back({access.port, access.write, access.value, pc::interrupts_enabled()});
}

void marker_handler() {}
void other_marker() {}

Access out(uint16_t port, uint16_t value) { return {port, true, value, false}; }
Access in(uint16_t port, uint16_t value) { return {port, false, value, false}; }

class PortIrqTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    pc::pic_reset();
    pc::enable();
    pc::set_vector(15, &marker_handler);
    pc::set_vector(13, &other_marker);
    trace.clear();
    pc::bus_set_tap(&record, nullptr);
  }
  void TearDown() override {
    pc::bus_set_tap(nullptr, nullptr);
    pc::set_vector(15, pc::default_handler());
    pc::set_vector(13, pc::default_handler());
    pc::pic_reset();
    ScreenTest::TearDown();
  }
};

TEST_F(PortIrqTest, OnInstallsTheHandlerEnablesThePortAndUnmasksTheLine) {
  port_irq_on();
  // Last, the handler's sampler takes the lines as they stand (no device
  // answers here: FFh).
  EXPECT_EQ(trace, (std::vector<Access>{out(0x37A, 0x10), in(0x21, 0xB8), out(0x21, 0x38),
                                        in(0x378, 0xFF)}));
  EXPECT_EQ(pc::get_vector(15), &port_interrupt);
  EXPECT_EQ(old_irq_handler, &marker_handler);
  EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(PortIrqTest, OffDisablesThePortMasksTheLineAndGivesTheVectorBack) {
  port_irq_on();
  trace.clear();
  port_irq_off();
  EXPECT_EQ(trace, (std::vector<Access>{out(0x37A, 0), in(0x21, 0x38), out(0x21, 0xB8),
                                        in(0x378, 0xFF)}));
  EXPECT_EQ(pc::get_vector(15), &marker_handler);
  EXPECT_TRUE(pc::interrupts_enabled());
}

TEST_F(PortIrqTest, OffWithoutOnLeavesTheVectorAndKeepsOtherLines) {
  pc::out_byte(0x21, 0x00);  // every line unmasked
  lpt_base = 632;
  trace.clear();
  port_irq_off();
  EXPECT_EQ(trace, (std::vector<Access>{out(0x27A, 0), in(0x21, 0x00), out(0x21, 0x80)}));
  EXPECT_EQ(pc::get_vector(15), &marker_handler);
}

TEST_F(PortIrqTest, TwoReadoutEntriesThenShutdownRestoreTheFirstVector) {
  port_irq_on();
  port_irq_on();
  EXPECT_EQ(old_irq_handler, &marker_handler);
  port_irq_off();
  EXPECT_EQ(pc::get_vector(15), &marker_handler);
}

// ON installs the handler at once (the menus then wait without sampling);
// OFF gives the vector back and masks the line.
TEST_F(PortIrqTest, ToggleOnInstallsAtOnceAndOffGivesTheVectorBack) {
  toggle_irq();
  EXPECT_EQ(irq_on, 1);
  EXPECT_EQ(pc::get_vector(15), &port_interrupt);
  EXPECT_EQ(pc::in_byte(0x21) & 0x80, 0);
  EXPECT_EQ(trace.front(), out(0x37A, 0x10));
  trace.clear();
  toggle_irq();
  EXPECT_EQ(irq_on, 0);
  EXPECT_EQ(pc::get_vector(15), &marker_handler);
  EXPECT_EQ(pc::in_byte(0x21) & 0x80, 0x80);
  EXPECT_EQ(trace.front(), out(0x37A, 0));
}

TEST_F(PortIrqTest, ToggleOffFromAnyOtherValue) {
  irq_on = 2;
  toggle_irq();
  EXPECT_EQ(irq_on, 0);
}

TEST_F(PortIrqTest, ChoosingIrq5WhileOnMovesTheHandler) {
  irq_on = 1;
  port_irq_on();
  pc::screen_reset();
  pc::push_key('5');
  irq_settings_dialog();  // installs the handler again, on the line chosen
  EXPECT_EQ(irq_on, 1);
  EXPECT_EQ(pc::get_vector(13), &port_interrupt);
  EXPECT_EQ(pc::get_vector(15), &marker_handler);
  EXPECT_EQ(old_irq_handler, &other_marker);
  trace.clear();
  port_irq_on();  // the next "Read Encoders": the handler samples already
  EXPECT_EQ(trace, (std::vector<Access>{out(0x37A, 0x10), in(0x21, 0x98), out(0x21, 0x98)}));
  port_irq_off();
  EXPECT_EQ(pc::get_vector(13), &other_marker);
}

// A new port in interrupt mode gets its interrupt enabled: the handler is
// on, and it samples the new port's lines from where they stand.
TEST_F(PortIrqTest, PortChangeInInterruptModeEnablesTheNewPort) {
  irq_on = 1;
  port_irq_on();
  trace.clear();
  pc::screen_reset();
  pc::push_key('2');
  lpt_port_dialog();
  EXPECT_EQ(lpt_base, 632);
  EXPECT_EQ(pc::get_vector(15), &port_interrupt);
  EXPECT_EQ(trace, (std::vector<Access>{out(0x278, 0), in(0x278, 0xFF), out(0x27A, 0x10),
                                        in(0x21, 0x38), out(0x21, 0x38)}));
  port_irq_off();
}

TEST_F(PortIrqTest, VectorNumberOutsideTheTableIsNeverUsed) {
  irq_vector = 300;
  port_irq_on();
  port_irq_off();
  irq_vector = -1;
  port_irq_on();
  port_irq_off();
  EXPECT_EQ(pc::get_vector(15), &marker_handler);
  EXPECT_EQ(pc::get_vector(13), &other_marker);
}

TEST_F(PortIrqTest, HandlerCountsOnceInstalledAndStopsAfterOff) {
  port_irq_on();
  pc::pic_raise(7);
  EXPECT_EQ(pc::deliver_pending(), 1);
  port_irq_off();
  pc::pic_raise(7);
  EXPECT_EQ(pc::deliver_pending(), 0);  // masked
}

}  // namespace

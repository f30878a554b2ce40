#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace {

std::vector<int> g_order;
bool g_send_eoi = true;

template <int Irq>
void handler() {
  g_order.push_back(Irq);
  if (g_send_eoi) pc::out_byte(0x20, 0x20);
}

void install_all() {
  pc::set_vector(8, handler<0>);
  pc::set_vector(9, handler<1>);
  pc::set_vector(10, handler<2>);
  pc::set_vector(11, handler<3>);
  pc::set_vector(12, handler<4>);
  pc::set_vector(13, handler<5>);
  pc::set_vector(14, handler<6>);
  pc::set_vector(15, handler<7>);
}

uint64_t frozen_clock() { return 1'000'000; }

class Pic : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    pc::pit_set_clock(frozen_clock);  // no timer edges during the test
    pc::pit_reset();
    pc::bus_reset();
    pc::pic_reset();
    pc::disable();
    install_all();
    g_order.clear();
    g_send_eoi = true;
  }
  void TearDown() override {
    for (int v = 8; v < 16; ++v) pc::set_vector(v, pc::default_handler());
    pc::pic_reset();
    pc::enable();
    pc::pit_set_clock(nullptr);
    pc::pit_reset();
  }
  static uint8_t irr() {
    pc::out_byte(0x20, 0x0A);
    return pc::in_byte(0x20);
  }
  static uint8_t isr() {
    pc::out_byte(0x20, 0x0B);
    return pc::in_byte(0x20);
  }
};

TEST_F(Pic, MaskRegisterStartsAtB8AndReadsBack) {
  EXPECT_EQ(pc::in_byte(0x21), 0xB8);
  pc::out_byte(0x21, 0x38);
  EXPECT_EQ(pc::in_byte(0x21), 0x38);
}

TEST_F(Pic, Ocw3SelectsWhatThe20hReadReturns) {
  g_send_eoi = false;
  struct Step {
    uint8_t command;  // 0: none
    uint8_t want;
  };
  const Step steps[] = {
      {0x00, 0x20},  // after reset IRR is selected
      {0x0B, 0x08},  // ISR
      {0x00, 0x08},  // stays on ISR
      {0x08, 0x08},  // OCW3 without RR changes nothing
      {0x0A, 0x20},  // IRR
      {0x09, 0x20},  // RIS without RR changes nothing
  };
  pc::out_byte(0x21, 0x00);
  pc::pic_raise(3);
  pc::pic_raise(5);
  pc::enable();  // 3 is taken into service (no EOI) and holds 5
  pc::disable();
  ASSERT_EQ(g_order, std::vector<int>{3});
  for (const Step& s : steps) {
    if (s.command) pc::out_byte(0x20, s.command);
    EXPECT_EQ(pc::in_byte(0x20), s.want) << int(s.command);
  }
}

TEST_F(Pic, MaskedRequestStaysPendingUntilUnmasked) {
  pc::out_byte(0x21, 0x80);
  pc::pic_raise(7);
  EXPECT_EQ(irr(), 0x80);
  pc::enable();
  EXPECT_EQ(pc::deliver_pending(), 0);
  pc::out_byte(0x21, 0x00);
  EXPECT_EQ(pc::deliver_pending(), 1);
  EXPECT_EQ(g_order, std::vector<int>{7});
  EXPECT_EQ(irr(), 0x00);
  EXPECT_EQ(isr(), 0x00);
}

TEST_F(Pic, LowestLineFirstAndInServiceLineHoldsItselfAndLowerPriorities) {
  pc::out_byte(0x21, 0x00);
  g_send_eoi = false;
  for (int irq : {7, 5, 3}) pc::pic_raise(irq);
  pc::enable();
  EXPECT_EQ(g_order, std::vector<int>{3});  // 5 and 7 held by 3 in service
  pc::pic_raise(1);
  EXPECT_EQ(pc::deliver_pending(), 1);  // a higher priority still gets through
  EXPECT_EQ(g_order, (std::vector<int>{3, 1}));
  EXPECT_EQ(isr(), 0x0A);

  pc::out_byte(0x20, 0x20);  // non-specific EOI: the highest priority, 1
  EXPECT_EQ(isr(), 0x08);
  EXPECT_EQ(pc::deliver_pending(), 0);
  pc::out_byte(0x20, 0x20);  // now 3
  EXPECT_EQ(isr(), 0x00);
  g_send_eoi = true;
  EXPECT_EQ(pc::deliver_pending(), 2);
  EXPECT_EQ(g_order, (std::vector<int>{3, 1, 5, 7}));
}

TEST_F(Pic, EndOfInterruptCommands) {
  struct Case {
    uint8_t in_service;  // lines taken into service, lowest first
    uint8_t command;
    uint8_t isr_after;
  };
  const Case cases[] = {
      {0x88, 0x20, 0x80},  // non-specific: highest priority in service
      {0x88, 0x67, 0x08},  // specific EOI for level 7
      {0x88, 0x63, 0x80},  // specific EOI for level 3
      {0x88, 0x65, 0x88},  // specific EOI for a level not in service
      {0x00, 0x20, 0x00},  // nothing in service
      {0x88, 0xA0, 0x80},  // rotate on non-specific EOI: still ends the highest
  };
  for (const Case& c : cases) {
    pc::pic_reset();
    pc::out_byte(0x21, 0x00);
    g_send_eoi = false;
    // Take levels into service from the highest priority down: each later
    // one needs the earlier ends, so raise the lower priority first.
    for (int irq = 7; irq >= 0; --irq) {
      if (!(c.in_service & (1 << irq))) continue;
      pc::pic_raise(irq);
      pc::enable();
      pc::disable();
    }
    ASSERT_EQ(isr(), c.in_service);
    pc::out_byte(0x20, c.command);
    EXPECT_EQ(isr(), c.isr_after) << int(c.command);
  }
}

TEST_F(Pic, RepeatedEdgesMergeIntoOneRequest) {
  pc::out_byte(0x21, 0x00);
  for (int i = 0; i < 3; ++i) pc::pic_raise(7);
  pc::pic_raise(5);
  EXPECT_EQ(pc::pic_raised(7), 3u);
  EXPECT_EQ(pc::pic_merged(7), 2u);
  EXPECT_EQ(pc::pic_merged(5), 0u);
  pc::enable();
  EXPECT_EQ(g_order, (std::vector<int>{5, 7}));
  // An edge while the line is in service (before its EOI) is a new request.
  g_send_eoi = false;
  pc::disable();
  pc::pic_raise(7);
  pc::enable();
  pc::pic_raise(7);
  EXPECT_EQ(pc::pic_merged(7), 2u);
  pc::out_byte(0x20, 0x20);
  g_send_eoi = true;
  EXPECT_EQ(pc::deliver_pending(), 1);
  EXPECT_EQ(g_order, (std::vector<int>{5, 7, 7, 7}));
}

TEST_F(Pic, OutOfRangeLinesAreIgnored) {
  pc::pic_raise(-1);
  pc::pic_raise(8);
  EXPECT_EQ(pc::pic_raised(8), 0u);
  EXPECT_EQ(irr(), 0x00);
}

TEST_F(Pic, InitialisationSequenceIsAcceptedAndClearsMask) {
  pc::out_byte(0x21, 0xFF);
  pc::out_byte(0x20, 0x11);  // ICW1: cascade, ICW4 needed
  pc::out_byte(0x21, 0x08);  // ICW2
  pc::out_byte(0x21, 0x04);  // ICW3
  pc::out_byte(0x21, 0x01);  // ICW4
  EXPECT_EQ(pc::in_byte(0x21), 0x00);
  pc::out_byte(0x21, 0xB8);
  EXPECT_EQ(pc::in_byte(0x21), 0xB8);
}

}  // namespace

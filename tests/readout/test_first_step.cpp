// The first steps from rest count, whatever phase the lines rest at: after
// the program starts, after a change of port, and after sampling passes to
// the interrupt handler. Three axes, resting at the same phase, step at
// once, twice in the same direction.
#include <gtest/gtest.h>

#include <string>

#include "frame_fixture.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/dialogs.h"
#include "readout/frame/port_irq.h"
#include "readout/frame/settings.h"
#include "readout/frame/startup.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2D0;   // ports of the test's own (720 decimal)
constexpr uint16_t kOther = 0x2D8;  // 728
constexpr uint8_t kForward[4] = {2, 0, 3, 1};   // the phase after each
constexpr uint8_t kBackward[4] = {1, 3, 0, 2};  // the phase before each

// Data lines as a test sets them; the control register keeps what is
// written.
struct Lines {
  uint8_t data = 0;
  uint8_t control = 0;
  static uint8_t read(void* ctx, uint16_t port) {
    auto* l = static_cast<Lines*>(ctx);
    return (port & 3) == 0 ? l->data : (port & 3) == 2 ? l->control : 0xFF;
  }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    if ((port & 3) == 2) static_cast<Lines*>(ctx)->control = value;
  }
};

// Every axis at phase p.
uint8_t all_at(int p) { return uint8_t(p | p << 2 | p << 4); }

enum class After { start, port_change, interrupt_mode };

struct StepCase {
  After after;
  int phase;     // where the lines rest
  int direction; // +1 forward, -1 backward
};

void PrintTo(const StepCase& c, std::ostream* os) {
  *os << (c.after == After::start ? "start" : c.after == After::port_change ? "port" : "irq") << c.phase
      << (c.direction > 0 ? "+" : "-");
}

class FirstStep : public frame_test::FrameTest, public ::testing::WithParamInterface<StepCase> {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    pc::pic_reset();
    pc::enable();
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    pc::bus_map(kBase, 3, {Lines::read, Lines::write, nullptr, &lines});
    pc::bus_map(kOther, 3, {Lines::read, Lines::write, nullptr, &other});
  }
  void TearDown() override {
    port_irq_off();
    pc::bus_unmap(kBase, 3);
    pc::bus_unmap(kOther, 3);
    pc::set_vector(15, pc::default_handler());
    pc::pic_reset();
    FrameTest::TearDown();
  }
  // The program's start on the test port, with unit 1 on every axis.
  void start_program() {
    set_defaults();
    lpt_base = kBase;
    unit_X = unit_Y = unit_Z = 1;
    save_settings();
    start_up();
  }
  // One sample of the lines as they stand, by whichever sampler is on.
  static void sample() {
    if (irq_on == 1) {
      pc::pic_raise(7);
      ASSERT_EQ(pc::deliver_pending(), 1);
    } else {
      poll_port(0);
    }
  }
  Lines lines, other;
};

TEST_P(FirstStep, CountsWithoutError) {
  const StepCase& c = GetParam();
  Lines* port = &lines;
  switch (c.after) {
    case After::start:
      lines.data = all_at(c.phase);
      start_program();
      break;
    case After::port_change:
      // The old port's axes stepped forward from 0; the new one's rest at p.
      start_program();
      for (int p : {2, 3}) lines.data = all_at(p), poll_port(0);
      other.data = all_at(c.phase);
      pc::push_key('4');
      pc::push_text("728\r");
      lpt_port_dialog();
      ASSERT_EQ(lpt_base, kOther);
      port = &other;
      break;
    case After::interrupt_mode:
      // Polling followed the axes from 0 to p; the handler never ran.
      start_program();
      for (int p = 0; p != c.phase; p = kForward[p]) lines.data = all_at(kForward[p]), poll_port(0);
      toggle_irq();
      ASSERT_EQ(pc::get_vector(15), &port_interrupt);
      break;
  }
  const long double start[3] = {encoder_X, encoder_Y, encoder_Z};
  const int32_t errors[3] = {counter_X.errors, counter_Y.errors, counter_Z.errors};
  int p = c.phase;
  for (int step = 1; step <= 2; ++step) {
    p = c.direction > 0 ? kForward[p] : kBackward[p];
    port->data = all_at(p);
    sample();
    EXPECT_EQ(encoder_X - start[0], step * c.direction) << "step " << step;
    EXPECT_EQ(encoder_Y - start[1], step * c.direction) << "step " << step;
    EXPECT_EQ(encoder_Z - start[2], step * c.direction) << "step " << step;
  }
  EXPECT_EQ(counter_X.errors, errors[0]);
  EXPECT_EQ(counter_Y.errors, errors[1]);
  EXPECT_EQ(counter_Z.errors, errors[2]);
  EXPECT_EQ(errors[0] + errors[1] + errors[2], 0);
}

std::vector<StepCase> all_cases() {
  std::vector<StepCase> cases;
  for (After after : {After::start, After::port_change, After::interrupt_mode})
    for (int phase = 0; phase < 4; ++phase)
      for (int direction : {1, -1}) cases.push_back({after, phase, direction});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FromRest, FirstStep, ::testing::ValuesIn(all_cases()), [](const auto& p) {
  const StepCase& c = p.param;
  const char* after = c.after == After::start         ? "AfterStart"
                      : c.after == After::port_change ? "AfterPortChange"
                                                      : "AfterInterruptModeOn";
  return std::string(after) + "Phase" + std::to_string(c.phase) +
         (c.direction > 0 ? "Forward" : "Backward");
});

// The lines resting at phase 3 on X with the direction reversed in the
// settings file: the rest is taken in the bit order the file chose.
TEST_F(FirstStep, RestFollowsTheSavedDirection) {
  lines.data = 0x01;  // X: bit 0 set, phase 2 when reversed
  set_defaults();
  lpt_base = kBase;
  unit_X = 1;
  counter_X.direction = 1;
  save_settings();
  start_up();
  EXPECT_EQ(counter_X.phase, 2);
  lines.data = 0x03;  // reversed order: phase 3, the step after 2
  poll_port(0);
  EXPECT_EQ(encoder_X, 1);
  EXPECT_EQ(counter_X.errors, 0);
}

}  // namespace

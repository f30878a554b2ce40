// Key waits keep the polling step running: steps made while the menu, a
// dialog or a setup screen waits for a key are counted, unless the
// interrupt handler is installed and counts them itself. A change of port
// takes the new port's lines as they stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "frame_fixture.h"
#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/dialogs.h"
#include "readout/frame/main_menu.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2C0;   // ports of the test's own
constexpr uint16_t kOther = 0x2C8;
constexpr int kSteps = 500;
constexpr uint8_t kCycle[4] = {0, 2, 3, 1};

uint64_t standing_clock() { return 1; }

// X on a port that moves one phase every four reads once started, for
// kSteps steps; `lines` is what the port shows otherwise.
struct MovingPort {
  bool started = false;
  size_t reads = 0;
  uint8_t lines = 0;
  static uint8_t read(void* ctx, uint16_t) {
    auto* p = static_cast<MovingPort*>(ctx);
    if (!p->started) return p->lines;
    const size_t step = std::min<size_t>(p->reads++ / 4, kSteps);
    return kCycle[step % 4];
  }
  static void write(void*, uint16_t, uint8_t) {}
};

MovingPort g_port;
std::vector<int> g_keys_after;  // pushed once the move is done
int g_empty_calls = 0;

// The first time a screen waits on an empty queue the encoder starts
// moving; the wait must sample it. The next time, the script's rest.
void move_then_keys() {
  switch (g_empty_calls++) {
    case 0: g_port.started = true; return;
    case 1: for (int key : g_keys_after) pc::push_key(key); return;
    default: throw KeysRanOut{};
  }
}

class KeyWaitSampling : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    pc::pic_reset();
    pc::enable();
    lpt_base = kBase;
    unit_X = 1;
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    g_port = MovingPort{};
    g_empty_calls = 0;
    pc::set_clock_source(standing_clock);
    pc::bus_map(kBase, 3, {MovingPort::read, MovingPort::write, nullptr, &g_port});
    pc::set_empty_queue_handler(move_then_keys);
  }
  void TearDown() override {
    pc::bus_unmap(kBase, 3);
    pc::set_clock_source(nullptr);
    pc::set_vector(15, pc::default_handler());
    pc::pic_reset();
    FrameTest::TearDown();
  }
  void run_menu(std::vector<int> first, std::vector<int> after) {
    g_keys_after = std::move(after);
    for (int key : first) pc::push_key(key);
    EXPECT_THROW(main_menu(), KeysRanOut);  // the script ends waiting in the menu
  }
};

struct WaitCase {
  const char* name;
  std::vector<int> first, after;  // keys before and after the move
};

class WaitingScreens : public KeyWaitSampling, public ::testing::WithParamInterface<WaitCase> {};

// From rest the decoder rejects the first two steps.
TEST_P(WaitingScreens, CountTheStepsMadeMeanwhile) {
  run_menu(GetParam().first, GetParam().after);
  EXPECT_EQ(encoder_X, kSteps - 2);
  EXPECT_EQ(counter_X.errors, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Polling, WaitingScreens,
    ::testing::Values(WaitCase{"MainMenu", {}, {}},
                      WaitCase{"TimeDisplayDialog", {'t'}, {kEsc}},
                      WaitCase{"ExitBox", {kEsc}, {'n'}},
                      WaitCase{"MasterModeScreen", {'r', 'x'}, {kEsc, kEsc}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(KeyWaitSampling, InterruptModeBeforeTheHandlerIsInstalled) {
  irq_on = 1;
  run_menu({'i'}, {'7'});  // the IRQ dialog waits, then the menu
  EXPECT_EQ(encoder_X, kSteps - 2);
}

TEST_F(KeyWaitSampling, AnInstalledHandlerSamplesInstead) {
  irq_on = 1;
  pc::set_vector(15, &port_interrupt);
  run_menu({}, {});
  EXPECT_EQ(g_port.reads, 0u);
  EXPECT_EQ(encoder_X, 0);
}

// The new port's X stands at phase 3, the old history ends at phase 0 after
// forward steps: moving on from 3 either way is one step, never a jump.
TEST_F(KeyWaitSampling, ANewPortCountsNoFalseStep) {
  MovingPort other;
  other.lines = 0x03;
  pc::bus_map(kOther, 3, {MovingPort::read, MovingPort::write, nullptr, &other});
  counter_X.phase = 0, counter_X.lastphase = 1, counter_X.lastlastphase = 3;
  pc::set_empty_queue_handler(keys_ran_out);
  for (int16_t next : {2, 1}) {  // backward and forward from 3
    lpt_base = kBase;
    pc::push_keys({'4'});
    pc::push_text("712\r");  // 2C8h
    lpt_port_dialog();
    ASSERT_EQ(lpt_base, kOther);
    EXPECT_EQ(poll_state.seen_phase_X, 3);
    EXPECT_EQ(irq_state.seen_phase_X, 3);
    const long double before = encoder_X;
    const int32_t errors = counter_X.errors;
    other.lines = uint8_t(next);
    poll_port(0);
    EXPECT_EQ(encoder_X - before, next == 1 ? 1 : -1) << next;
    EXPECT_EQ(counter_X.errors, errors);
    other.lines = 0x03;
    counter_X.phase = 0, counter_X.lastphase = 1, counter_X.lastlastphase = 3;
  }
  pc::bus_unmap(kOther, 3);
}

}  // namespace

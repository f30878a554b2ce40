/*
 * Checks how interrupts reach handlers: by hand in step mode, or from a dispatcher in thread mode.
 * The tests raise lines with pic_raise, or move a clock, and then see what deliver_pending or
 * enable has run. Handlers report through plain globals, so a test reads these with interrupts
 * disabled, in step mode, or once delivery is back in step mode. The fixture puts vectors, mask,
 * clocks and globals back around each test, as the state behind the pc calls is process-wide. The
 * last tests classify the processor from which flag bits can be changed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/screen/keyboard.h"

namespace {

// Time that never advances gives the PIT no edges, so only explicit pic_raise calls make requests.
uint64_t frozen_clock() { return 42; }

// Written by handlers; read by the test with interrupts disabled, or after
// the thread that ran them was joined.
int g_depth = 0;
int g_max_depth = 0;
int g_runs = 0;
// Starts true, so a later EXPECT_FALSE passes only if a handler ran and saw interrupts off.
bool g_enabled_inside = true;
std::atomic<bool> g_slow{false};
std::atomic<int> g_entered{0};

// The depth rises on entry and falls before the EOI, so a nested run would push g_max_depth to 2.
// Without the EOI the line would stay in service and hold back its own later requests.
void counting_handler() {
  g_entered.fetch_add(1);
  ++g_depth;
  if (g_depth > g_max_depth) g_max_depth = g_depth;
  ++g_runs;
  g_enabled_inside = pc::interrupts_enabled();
  if (g_slow.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  --g_depth;
  pc::out_byte(0x20, 0x20);
}

std::vector<pc::BusAccess> g_seen;
void record(void*, const pc::BusAccess& a) { g_seen.push_back(a); }

class Cpu : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    // The clock is set before pit_reset because the count runs from the time of the reset.
    pc::pit_set_clock(frozen_clock);
    pc::pit_reset();
    pc::bus_reset();
    pc::pic_reset();
    pc::enable();
    g_depth = g_max_depth = g_runs = 0;
    g_enabled_inside = true;
    g_slow = false;
    g_entered = 0;
    g_seen.clear();
  }
  void TearDown() override {
    pc::set_delivery(pc::Delivery::step);
    pc::bus_set_tap(nullptr, nullptr);
    for (int v : {13, 15}) pc::set_vector(v, pc::default_handler());
    pc::pic_reset();
    pc::enable();
    pc::set_flags_model(nullptr);
    pc::pit_set_clock(nullptr);
    pc::pit_reset();
  }
  // Disabling waits for a running handler to finish, so the plain int is read without a race. It
  // leaves interrupts enabled, whatever they were before.
  static int runs() {
    pc::disable();
    int n = g_runs;
    pc::enable();
    return n;
  }
};

TEST_F(Cpu, VectorsStartWithTheEndOfInterruptHandler) {
  for (int v : {0, 8, 13, 15, 255}) EXPECT_EQ(pc::get_vector(v), pc::default_handler());
  pc::set_vector(15, counting_handler);
  EXPECT_EQ(pc::get_vector(15), counting_handler);
  EXPECT_EQ(pc::get_vector(14), pc::default_handler());
  EXPECT_EQ(pc::get_vector(256), nullptr);
  pc::set_vector(-1, counting_handler);  // ignored

  // A due timer interrupt goes to the default handler, which only sends EOI.
  pc::bus_set_tap(record, nullptr);
  pc::pic_raise(0);
  EXPECT_EQ(pc::deliver_pending(), 1);
  pc::bus_set_tap(nullptr, nullptr);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].port, 0x20);
  EXPECT_TRUE(g_seen[0].write);
  EXPECT_EQ(g_seen[0].value, 0x20);
}

TEST_F(Cpu, StepModeDeliversOnlyWhenAskedAndOnlyWithTheFlagSet) {
  pc::set_vector(15, counting_handler);
  // 0x38 is the reset mask 0xB8 with bit 7 cleared.
  pc::out_byte(0x21, 0x38);  // unmask 7
  uint64_t before = pc::interrupts_delivered();
  pc::pic_raise(7);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(g_runs, 0);
  pc::disable();
  EXPECT_FALSE(pc::interrupts_enabled());
  EXPECT_EQ(pc::deliver_pending(), 0);
  pc::restore_interrupts(true);  // enable drains
  EXPECT_TRUE(pc::interrupts_enabled());
  EXPECT_EQ(g_runs, 1);
  EXPECT_FALSE(g_enabled_inside);
  EXPECT_EQ(pc::interrupts_delivered(), before + 1);
  pc::pic_raise(7);
  pc::pic_raise(7);
  // The argument is only a ceiling: two raises of one pending line leave a single request to
  // deliver.
  EXPECT_EQ(pc::deliver_pending(5), 1);  // merged
  EXPECT_EQ(pc::deliver_pending(), 0);
  EXPECT_EQ(g_runs, 2);
}

TEST_F(Cpu, DeliverPendingHonoursItsLimit) {
  pc::set_vector(15, counting_handler);
  pc::set_vector(13, counting_handler);
  pc::out_byte(0x21, 0x18);
  pc::pic_raise(5);
  pc::pic_raise(7);
  EXPECT_EQ(pc::deliver_pending(1), 1);
  EXPECT_EQ(pc::deliver_pending(1), 1);
  EXPECT_EQ(pc::deliver_pending(1), 0);
}

TEST_F(Cpu, DispatcherNeverNestsAndDisableHoldsItOff) {
  pc::set_vector(15, counting_handler);
  pc::set_vector(13, counting_handler);
  pc::out_byte(0x21, 0x18);
  pc::set_delivery(pc::Delivery::thread);

  std::atomic<bool> stop{false};
  std::vector<std::thread> raisers;
  // irq is captured by value since the loop variable changes while the threads run; stop is shared
  // by reference.
  for (int irq : {5, 7})
    raisers.emplace_back([&, irq] {
      while (!stop.load()) pc::pic_raise(irq);
    });
  for (int i = 0; i < 200; ++i) {
    pc::disable();
    // The snapshot must follow the disable, or a handler could still change g_runs between the
    // two.
    int before = g_runs;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    EXPECT_EQ(g_runs, before);  // nothing runs while disabled
    EXPECT_EQ(g_depth, 0);      // and nothing was left running
    pc::enable();
  }
  // Raisers end first, then delivery goes back to step, so nothing changes the counters while they
  // are checked.
  stop = true;
  for (auto& t : raisers) t.join();
  pc::set_delivery(pc::Delivery::step);
  EXPECT_EQ(g_max_depth, 1);
  EXPECT_GT(g_runs, 0);
  EXPECT_FALSE(g_enabled_inside);
}

// The handler's timer runs its call once when the clock reaches it, as a
// handler (interrupts off inside, never while the main flow holds them
// off); a later setting replaces it, 0 cancels it.
std::atomic<uint64_t> g_timer_clock{0};
uint64_t timer_clock() { return g_timer_clock.load(); }
std::atomic<int> g_timer_runs{0};
void timer_call() {
  g_enabled_inside = pc::interrupts_enabled();
  g_timer_runs.fetch_add(1);
}

TEST_F(Cpu, HandlerTimerRunsOnceWhenDue) {
  pc::set_clock_source(timer_clock);
  g_timer_clock = 1000;
  g_timer_runs = 0;
  // The time is absolute on the clock source: at 1000 the call is not due, at 5000 it is.
  pc::set_handler_timer(5000, timer_call);
  EXPECT_EQ(pc::deliver_pending(), 0);
  g_timer_clock = 5000;
  pc::disable();
  EXPECT_EQ(pc::deliver_pending(), 0);  // held off
  pc::enable();
  EXPECT_EQ(pc::deliver_pending(), 1);
  EXPECT_EQ(pc::deliver_pending(), 0);
  EXPECT_EQ(g_timer_runs.load(), 1);
  EXPECT_FALSE(g_enabled_inside);
  pc::set_handler_timer(6000, timer_call);
  pc::set_handler_timer(0, nullptr);
  g_timer_clock = 10000;
  EXPECT_EQ(pc::deliver_pending(), 0);
  pc::set_clock_source(nullptr);

  // The interrupt thread runs it on time on the board's clock.
  g_timer_runs = 0;
  pc::set_delivery(pc::Delivery::thread);
  const uint64_t at = pc::clock_ns() + 2'000'000;
  pc::set_handler_timer(at, timer_call);
  // The deadline turns a lost call into a failed check instead of an endless loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (g_timer_runs.load() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  EXPECT_EQ(g_timer_runs.load(), 1);
  EXPECT_GE(pc::clock_ns(), at);
  pc::set_delivery(pc::Delivery::step);
}

TEST_F(Cpu, DisableWaitsForTheRunningHandler) {
  pc::set_vector(15, counting_handler);
  pc::out_byte(0x21, 0x38);
  pc::set_delivery(pc::Delivery::thread);
  // The 20 ms sleep keeps the handler inside its body when disable is called. A disable that
  // returned early would find g_depth at 1.
  g_slow = true;
  pc::pic_raise(7);
  while (g_entered.load() == 0) std::this_thread::yield();
  pc::disable();
  EXPECT_EQ(g_depth, 0);
  EXPECT_EQ(g_runs, 1);
  pc::enable();
}

TEST_F(Cpu, EnableServesPendingRequestsBeforeReturning) {
  pc::set_vector(15, counting_handler);
  pc::set_vector(13, counting_handler);
  pc::out_byte(0x21, 0x18);
  pc::set_delivery(pc::Delivery::thread);
  for (int i = 0; i < 50; ++i) {
    pc::disable();
    int before = g_runs;
    pc::pic_raise(5);
    pc::pic_raise(7);
    pc::enable();
    pc::disable();
    EXPECT_EQ(g_runs, before + 2);
    pc::enable();
  }
}

TEST_F(Cpu, EnableServesADueTimerInterrupt) {
  // Static, so the lambda needs no capture and can be passed as a plain function pointer.
  static std::atomic<uint64_t> now;
  now = 0;
  pc::pit_set_clock([] { return now.load(); });
  pc::pit_reset();
  pc::disable();
  uint64_t before = pc::interrupts_delivered();
  // The second passage would come at about 109.9 ms, so exactly one interrupt is due.
  now = 60'000'000;  // one passage of 65536 ticks is 54.9 ms
  pc::enable();
  EXPECT_EQ(pc::interrupts_delivered(), before + 1);
  // 0x0A selects the request register for the next read of port 0x20; bit 0 is clear once the
  // timer request has been taken.
  pc::out_byte(0x20, 0x0A);
  EXPECT_EQ(pc::in_byte(0x20) & 1, 0);
}

TEST_F(Cpu, IdleWaitReturnsOnKeyOrHandlerRunOrTimeout) {
  pc::keyboard_clear();
  (void)pc::idle_wait(0);  // forget earlier handler runs
  EXPECT_FALSE(pc::idle_wait(5));
  pc::push_key('a');
  EXPECT_TRUE(pc::idle_wait(1000));
  // A key left in the buffer would end the waits below early.
  pc::keyboard_clear();

  // The timer's default handler alone does not end the wait.
  pc::set_delivery(pc::Delivery::thread);
  uint64_t before = pc::interrupts_delivered();
  pc::pic_raise(0);
  while (pc::interrupts_delivered() == before) std::this_thread::yield();
  EXPECT_FALSE(pc::idle_wait(5));

  pc::set_vector(15, counting_handler);
  pc::out_byte(0x21, 0x38);
  std::thread t([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pc::pic_raise(7);
  });
  EXPECT_TRUE(pc::idle_wait(5000));
  t.join();
  // Joining t ends only the raiser; the handler runs elsewhere, so the count is read through
  // runs().
  EXPECT_EQ(runs(), 1);
}

// The processor-class test of the port speed test, over the flags calls.
int processor_class() {
  uint16_t saved = pc::flags16();
  int code;
  // Tries to clear bits 12 to 15; if they still read as ones, the class is 0x86. The next branch
  // tries to set them, and all zeros means 0x286.
  if ((pc::flags16_write_read(saved & 0x0FFF) & 0xF000) == 0xF000) {
    code = 0x86;
  } else if ((pc::flags16_write_read(saved | 0xF000) & 0xF000) == 0) {
    code = 0x286;
  } else {
    uint32_t f = pc::flags32();
    // Flips bit 18 (AC): a 486 keeps the change, a 386 does not.
    uint32_t back = pc::flags32_write_read(f ^ 0x40000);
    code = ((back ^ f) & 0x40000) ? 0x486 : 0x386;
  }
  return code;
}

TEST_F(Cpu, FlagsModelsClassTheProcessor) {
  struct Case {
    pc::FlagsModel model;
    int want;
  };
  // The first word of a model holds bits that read 1, the second bits that read 0. With 0x0000F000
  // in the second, setting bits 12 to 15 reads back 0, which gives 0x286.
  const Case cases[] = {
      {{0xF002, 0x00000000}, 0x86},
      {{0x0002, 0x0000F000}, 0x286},
      {{0x0002, 0x00040000}, 0x386},
      {{0x0002, 0x00000000}, 0x486},
  };
  for (const Case& c : cases) {
    pc::set_flags_model(&c.model);
    EXPECT_EQ(processor_class(), c.want);
  }
  pc::set_flags_model(nullptr);
  EXPECT_EQ(processor_class(), 0x486);  // x86-64 under Linux, or the 486 model
}

TEST_F(Cpu, RealFlagsRegisterIsRestoredAndNeverTraps) {
  uint32_t before = pc::flags32();
  EXPECT_EQ(before & 0x2, 0x2u);  // reserved bit 1 always reads 1
  (void)pc::flags16_write_read(uint16_t(before | 0x0100));  // TF: masked
  uint32_t ac = pc::flags32_write_read(before | 0x40000);
  EXPECT_EQ(ac & 0x40000, 0x40000u);
  // 0x40100 covers AC and TF: both must be back at their earlier values after the writes above.
  EXPECT_EQ(pc::flags32() & 0x40100, before & 0x40100);
  // Misaligned access after the AC round trip must not fault.
  alignas(8) unsigned char buf[16] = {1, 2, 3, 4, 5, 6};
  // Volatile keeps the compiler from working out the offset, so the load really happens at a
  // misaligned address.
  volatile int offset = 1;
  uint32_t v;
  std::memcpy(&v, buf + offset, sizeof v);
  // Bytes 1 to 4 of buf are 2, 3, 4, 5, read in little-endian order.
  EXPECT_EQ(v, 0x05040302u);
}

}  // namespace

// Processor class, the stopwatch and the four probes against a virtual
// 8253 clock that moves a fixed amount on every bus access.
#include "portspeed/probes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "machine.h"
#include "platform/lpt/ports.h"
#include "platform/lpt/sim.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"

using namespace pexmo_test;

namespace {

constexpr uint16_t kPort = 0x378;
const pc::FlagsModel model_8086 = {0xF000, 0};
const pc::FlagsModel model_286 = {0, 0xF000};
const pc::FlagsModel model_386 = {0, 0x40000};

using ProbeFn = uint16_t (*)(uint16_t, uint16_t);

TEST(Processor, ClassFromTheFlagsThatStick) {
  const struct {
    const pc::FlagsModel* model;
    uint16_t code;
  } cases[] = {{&model_8086, 0x86}, {&model_286, 0x286}, {&model_386, 0x386}, {nullptr, 0x486}};
  for (const auto& c : cases) {
    reset_machine(0);
    pc::set_flags_model(c.model);
    EXPECT_EQ(detect_processor(), c.code);
    EXPECT_EQ(timer_state.processor, c.code);
  }
  pc::set_flags_model(nullptr);
}

TEST(Timer, ElapsedMicroseconds) {
  const struct {
    uint16_t timed, overhead;
    uint8_t overflow;
    uint16_t us;
  } cases[] = {
      {1000, 10, 0, 829},    // 990 ticks
      {65535, 0, 0, 54924},  // the largest result
      {5, 10, 0, 54921},     // overhead above the count wraps: 65531 ticks
      {10, 10, 0, 0},
      {1000, 10, 1, 0},  // overflow gives 0 whatever the count
      {0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    timer_state.timed_count = c.timed;
    timer_state.reference_overhead = c.overhead;
    timer_state.overflow = c.overflow;
    EXPECT_EQ(timer_elapsed_us(), c.us) << c.timed << " " << c.overhead << " " << int(c.overflow);
  }
}

// The timer's and controller's accesses of a probe that reads nothing, in
// order: two loads of 65536 around the window in timer_start, the latch,
// OCW3 0Ah and the request register, the latched count, then sixteen
// reference loads and latches.
TEST(Timer, PortAccessesInOrder) {
  struct Access {
    uint16_t port;
    bool write;
    uint8_t value;  // writes only
  };
  const Access load[] = {{0x43, true, 0x34}, {0x40, true, 0}, {0x40, true, 0}};
  const Access latch_and_read[] = {{0x43, true, 0x00}, {0x40, false, 0}, {0x40, false, 0}};
  std::vector<Access> expected(std::begin(load), std::end(load));
  expected.insert(expected.end(), std::begin(load), std::end(load));
  expected.insert(expected.end(), {{0x43, true, 0x00}, {0x20, true, 0x0A}, {0x20, false, 0}, {0x40, false, 0},
                                   {0x40, false, 0}});
  for (int i = 0; i < 16; i++) {
    expected.insert(expected.end(), std::begin(load), std::end(load));
    expected.insert(expected.end(), std::begin(latch_and_read), std::end(latch_and_read));
  }

  reset_machine(100);
  probe_insb(0, kPort);
  std::vector<pc::BusAccess> seen = accesses();
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); i++) {
    EXPECT_EQ(seen[i].port, expected[i].port) << "access " << i;
    EXPECT_EQ(seen[i].write, expected[i].write) << "access " << i;
    if (expected[i].write) {
      EXPECT_EQ(seen[i].value, expected[i].value) << "access " << i;
    }
  }
}

struct TimingCase {
  const char* name;
  ProbeFn probe;
  const pc::FlagsModel* model;
  uint16_t count;
  uint64_t step_ns;
  int port_reads;  // in the timed section
  uint8_t width;
  uint16_t expected_us;  // 0: overflowed
};

class ProbeTiming : public ::testing::TestWithParam<TimingCase> {};

// The time is the port reads' share of the clock, the starting and stopping
// taken off; only the port and the timer's and controller's registers are
// touched, and only the timer and controller are written.
TEST_P(ProbeTiming, MeasuresThePortReads) {
  const TimingCase& c = GetParam();
  reset_machine(c.step_ns);
  pc::set_flags_model(c.model);
  uint16_t us = c.probe(c.count, kPort);
  pc::set_flags_model(nullptr);
  if (c.expected_us == 0) {
    EXPECT_EQ(us, 0);
  } else {
    EXPECT_NEAR(us, c.expected_us, 2);
  }
  EXPECT_TRUE(pc::interrupts_enabled());

  int port_reads = 0;
  for (const pc::BusAccess& a : accesses()) {
    if (a.write) {
      EXPECT_TRUE(a.port == 0x20 || a.port == 0x40 || a.port == 0x43) << std::hex << a.port;
    } else if (a.port == kPort) {
      EXPECT_EQ(a.width, c.width);
      port_reads++;
    } else {
      EXPECT_TRUE(a.port == 0x20 || a.port == 0x40) << std::hex << a.port;
    }
  }
  EXPECT_EQ(port_reads, c.port_reads);
}

const TimingCase timing_cases[] = {
    {"insb", probe_insb, nullptr, 1024, 10000, 1024, 1, 10240},
    {"insw", probe_insw, nullptr, 1024, 10000, 1024, 2, 10240},
    {"bit4", probe_4bit, nullptr, 1024, 10000, 4096, 1, 40960},
    {"bit8", probe_8bit, nullptr, 1024, 10000, 2048, 1, 20480},
    {"insb_8086", probe_insb, &model_8086, 512, 10000, 512, 1, 5120},
    {"insw_8086", probe_insw, &model_8086, 512, 10000, 512, 2, 5120},
    {"bit8_short", probe_8bit, nullptr, 3, 1000, 6, 1, 6},
    // Counts beyond the buffer are limited to what it holds.
    {"bit8_beyond_buffer", probe_8bit, nullptr, 3000, 1000, 4096, 1, 4096},
    // Past 65536 ticks (54.9 ms) the timer's request is pending at the stop.
    {"insb_overflow", probe_insb, nullptr, 1024, 60000, 1024, 1, 0},
    {"bit4_overflow", probe_4bit, nullptr, 1024, 14000, 4096, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Probes, ProbeTiming, ::testing::ValuesIn(timing_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// When starting and stopping cost more in the overhead loop than in the
// measurement, the difference wraps to a time the caller reads as negative.
TEST(Probes, OverheadAboveTheCountWraps) {
  reset_machine(1000, 20000);
  uint16_t us = probe_insb(0, kPort);
  EXPECT_NEAR(us, 54905, 3);
  EXPECT_LT(static_cast<int16_t>(us), 0);
}

struct FillCase {
  const char* name;
  ProbeFn probe;
  const pc::FlagsModel* model;
  uint16_t count;
  int bytes;
};

class ProbeFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ProbeFill, StoresUpwardFromTheBufferStart) {
  const FillCase& c = GetParam();
  reset_machine(100);
  auto* sim = dynamic_cast<pc::SimBackend*>(&pc::port_at(kPort)->backend());
  ASSERT_NE(sim, nullptr);
  sim->set_byte(0x5A);
  uint8_t status = pc::in_byte(kPort + 1);
  std::memset(transfer_buffer, 0xEE, sizeof transfer_buffer);
  pc::set_flags_model(c.model);
  c.probe(c.count, kPort);
  pc::set_flags_model(nullptr);
  bool words = c.probe == probe_insw;
  for (int i = 0; i < kTransferBufferSize; i++) {
    uint8_t expected = i >= c.bytes ? 0xEE : (words && i % 2) ? status : 0x5A;
    ASSERT_EQ(transfer_buffer[i], expected) << "byte " << i;
  }
  sim->set_byte(0);
}

const FillCase fill_cases[] = {
    {"insw_fills_2048", probe_insw, nullptr, 1024, 2048},
    {"insw_8086_fills_2048", probe_insw, &model_8086, 1024, 2048},
    {"insw_512", probe_insw, nullptr, 512, 1024},
    {"insb_1024", probe_insb, nullptr, 1024, 1024},
    {"insb_8086_512", probe_insb, &model_8086, 512, 512},
    {"insw_beyond_buffer", probe_insw, nullptr, 2000, 2048},
    {"insb_beyond_buffer", probe_insb, nullptr, 4000, 2048},
};

INSTANTIATE_TEST_SUITE_P(Probes, ProbeFill, ::testing::ValuesIn(fill_cases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace

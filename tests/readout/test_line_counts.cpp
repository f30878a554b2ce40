// The line counts the samplers keep as they read, the line table they read
// through, the status lines read only while wanted, and the records they
// leave for the error log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/line_counts.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/e_records.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/wiring.h"

namespace {

constexpr uint16_t kBase = 0x2E4;  // a port no other device claims

uint64_t g_now = 1000;
uint64_t virtual_now() { return g_now; }

// Plays a script of data bytes (the last repeats), one read every
// `ns_per_read` on the virtual clock; the status register reads `status`.
struct Port {
  std::vector<uint8_t> script;
  size_t reads = 0;
  uint8_t status = 0x78;  // nothing connected: pins high, Busy's bit inverted
  uint8_t control = 0x10;
  uint64_t ns_per_read = 1000;

  static uint8_t read(void* ctx, uint16_t port) {
    auto* p = static_cast<Port*>(ctx);
    if (port == kBase + 1) return p->status;
    if (port == kBase + 2) return p->control;
    const uint8_t byte = p->script.empty() ? 0 : p->script[std::min(p->reads, p->script.size() - 1)];
    ++p->reads;
    g_now += p->ns_per_read;
    return byte;
  }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    if (port == kBase + 2) static_cast<Port*>(ctx)->control = value;
  }
};

struct Access {
  uint16_t port;
  bool write;
};

void record(void* ctx, const pc::BusAccess& a) {
  if (a.port >= kBase && a.port <= kBase + 2)
    static_cast<std::vector<Access>*>(ctx)->push_back({a.port, a.write});
}

class LineCounting : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    set_defaults();
    lpt_base = kBase;
    unit_X = unit_Y = unit_Z = 1;
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    pc::set_clock_source(virtual_now);
    pc::keyboard_clear();
    pc::bus_map(kBase, 3, {Port::read, Port::write, nullptr, &port});
    seat_samplers();  // on the lines as they stand: 0
    line_counts_clear();
    e_ring_clear();
    watch_status_lines = 0;
    port.reads = 0;
  }
  void TearDown() override {
    watch_status_lines = 0;
    pc::bus_set_tap(nullptr, nullptr);
    pc::set_clock_source(nullptr);
    pc::bus_unmap(kBase, 3);
    pc::keyboard_clear();
    wiring_defaults();
  }
  // The polling step over `script` until its last byte has been read quiet.
  void poll(std::vector<uint8_t> script) {
    port.script = std::move(script);
    port.reads = 0;
    poll_port(1);
  }
  // One handler run per byte.
  void interrupts(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
      port.script = {b};
      port.reads = 0;
      port_interrupt();
    }
  }
  Port port;
};

TEST_F(LineCounting, EdgesAndShortestTimesPerPin) {
  // X forward 0, 2, 3, 1, 0 (one read each, 1 us apart), then a read that
  // holds everything for 10 more reads; pin 7 toggles with the first read.
  poll({0x80, 0x02, 0x03, 0x01, 0x00, 0x00});
  const LineCounts& c = line_counts;
  EXPECT_EQ(c.line[0].edges, 2u);  // A: up at the 3rd read, down at the 5th
  EXPECT_EQ(c.line[1].edges, 2u);
  EXPECT_EQ(c.line[7].edges, 2u);
  for (int bit : {2, 3, 4, 5, 6}) EXPECT_EQ(c.line[bit].edges, 0u) << bit;
  EXPECT_EQ(c.line[0].shortest[1], 2000u);  // high for two reads
  EXPECT_EQ(c.line[0].shortest[0], 0u);     // low: not known (since start)
  EXPECT_EQ(c.line[7].shortest[1], 1000u);
  EXPECT_EQ(c.axis[0].changes, 4u);
  EXPECT_EQ(c.axis[0].net, 4);
  EXPECT_EQ(c.axis[0].jumps, 0u);
  EXPECT_EQ(c.axis[1].changes, 0u);
  EXPECT_EQ(c.last_raw, 0x00);
  EXPECT_EQ(encoder_X, 4);
}

TEST_F(LineCounting, JumpsAndNetBothWays) {
  // Y back two phases (0, 1<<2.. along the cycle backward: 0, 1, 3), then
  // both lines at once (3 -> 0) and forward again.
  interrupts({0x04, 0x0C, 0x00, 0x08});
  const AxisSteps& y = line_counts.axis[1];
  EXPECT_EQ(y.changes, 4u);
  EXPECT_EQ(y.jumps, 1u);
  EXPECT_EQ(y.net, -2 + 1);
  EXPECT_EQ(line_counts.line[2].edges, 2u);
  EXPECT_EQ(line_counts.line[3].edges, 3u);
}

TEST_F(LineCounting, AxisOnOtherPinsCountsFromThem) {
  axis_lines[0] = {6, 7};
  build_line_map();
  seat_samplers();
  // X forward on pins 8 and 9 (bits 6 and 7); bits 0 and 1 are spares now
  // and move nothing. Each byte read twice: a change at every read would be
  // a rate the loss watch flags.
  poll({0x80, 0x80, 0xC0, 0xC0, 0x40, 0x40, 0x00, 0x00, 0x03, 0x03, 0x00});
  EXPECT_EQ(encoder_X, 4);
  EXPECT_EQ(counter_X.errors, 0);
  EXPECT_EQ(line_counts.line[6].edges, 2u);
  EXPECT_EQ(line_counts.line[7].edges, 2u);
  EXPECT_EQ(line_counts.line[0].edges, 2u);  // counted on its pin all the same
  EXPECT_EQ(line_counts.axis[0].changes, 4u);
}

TEST_F(LineCounting, StatusRegisterOnlyWhileWanted) {
  std::vector<Access> accesses;
  pc::bus_set_tap(record, &accesses);
  poll({0x01, 0x03, 0x03});
  interrupts({0x01, 0x00});
  for (const Access& a : accesses) EXPECT_NE(a.port, kBase + 1);

  accesses.clear();
  watch_status_lines = 1;
  poll({0x00});  // 11 quiet reads: the status lines at the 8th
  EXPECT_EQ(std::count_if(accesses.begin(), accesses.end(), [](const Access& a) { return a.port == kBase + 1; }), 1);
  accesses.clear();
  interrupts({0x01});
  // data, status, control read, control write: the status read before the
  // control register's.
  ASSERT_EQ(accesses.size(), 4u);
  EXPECT_EQ(accesses[0].port, kBase);
  EXPECT_EQ(accesses[1].port, kBase + 1);
  EXPECT_EQ(accesses[2].port, kBase + 2);
  EXPECT_EQ(accesses[3].port, kBase + 2);
}

TEST_F(LineCounting, StatusLevelsAtThePins) {
  watch_status_lines = 1;
  port.status = 0x78;  // all five pins high (Busy's register bit 0)
  interrupts({0, 0});
  EXPECT_EQ(line_counts.status_pins, 0xF8);
  EXPECT_EQ(line_counts.status_low_seen, 0);
  port.status = 0xF8;  // Busy's pin low now
  interrupts({0});
  port.status = 0x38;  // and nAck low, Busy high again
  interrupts({0});
  EXPECT_EQ(line_counts.line[kBusy].edges, 2u);
  EXPECT_EQ(line_counts.line[kBusy].shortest[0], 1000u);
  EXPECT_EQ(line_counts.line[kNAck].edges, 1u);
  EXPECT_EQ(line_counts.line[kSelect].edges, 0u);
  EXPECT_EQ(line_counts.status_low_seen, 0xC0);  // Busy's and nAck's bits
}

TEST_F(LineCounting, HandOverCountsTheOutgoingRead) {
  poll({0x02, 0x02});
  port.script = {0x03};
  hand_over_sampling(true);
  EXPECT_EQ(line_counts.line[0].edges, 1u);
  EXPECT_EQ(line_counts.axis[0].changes, 2u);
  interrupts({0x01});
  EXPECT_EQ(line_counts.line[1].edges, 2u);
  EXPECT_EQ(line_counts.axis[0].net, 3);
}

TEST_F(LineCounting, ProbeDecodesAPairOfItsOwn) {
  {
    HandlerHeldOff off;
    probe_lines(5, 2);  // A on pin 7 (bit 5), B on pin 4 (bit 2)
  }
  // Forward with that phase: 0, 2 (B), 3, 1 (A), 0; then a jump.
  interrupts({0x04, 0x24, 0x20, 0x00, 0x24});
  EXPECT_EQ(line_counts.probe.changes, 5u);
  EXPECT_EQ(line_counts.probe.net, 4);
  EXPECT_EQ(line_counts.probe.jumps, 1u);
  HandlerHeldOff off;
  probe_off();
}

TEST_F(LineCounting, RejectionsLeaveRecords) {
  encoder_X = 5;
  interrupts({0x03, 0x02});  // both lines at once, then one line after it
  ASSERT_EQ(e_ring.written, 2u);
  EXPECT_EQ(e_ring.record[0].kind, ERise::jump);
  EXPECT_EQ(e_ring.record[0].axis, 0);
  EXPECT_EQ(e_ring.record[0].position, 5);
  EXPECT_EQ(e_ring.record[0].errors, 1);
  EXPECT_FALSE(e_ring.record[0].polling);
  EXPECT_EQ(e_ring.record[1].kind, ERise::broken);
  EXPECT_EQ(e_ring.record[1].errors, 2);
  EXPECT_EQ(e_ring.count[0][int(ERise::jump)], 1u);
  EXPECT_EQ(e_ring.count[0][int(ERise::broken)], 1u);
}

TEST_F(LineCounting, FullRingCountsWhatItDropped) {
  std::vector<uint8_t> jumps;
  for (int i = 0; i < 300; ++i) jumps.push_back(i % 2 ? 0x00 : 0x03);
  interrupts(jumps);
  EXPECT_EQ(e_ring.written, kERingSize);
  EXPECT_EQ(e_ring.dropped, 300 - kERingSize);
  EXPECT_EQ(e_ring.count[0][int(ERise::jump)] + e_ring.count[0][int(ERise::broken)], 300u);
}

}  // namespace

/*
 * Drives an LptDevice at ports 0x378 to 0x37A through the bus, with FakeBackend standing in for
 * the connector. Port writes pass through the device to the backend, and port reads combine the
 * backend's lines with values the device keeps. Acknowledge edges go the other way, from the
 * backend through the device to the interrupt controller. The device owns the backend, while the
 * fixture keeps a plain pointer to it for setting lines and inspecting writes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"

namespace {

// A connector with fixed lines, recording what reaches it.
class FakeBackend : public pc::LptBackend {
 public:
  const char* kind() const override { return "fake"; }
  uint8_t read_data_lines() override { return lines; }
  bool data_lines_are_inputs() const override { return inputs; }
  void write_data(uint8_t latch) override { data_writes.push_back(latch); }
  uint8_t read_status() override { return status; }
  void write_control(uint8_t value) override { control_writes.push_back(value); }
  bool read_data_string(void* dst, size_t count, int width) override {
    // Returning false declines the block, and the input then comes from the ordinary line reads.
    if (!string_path) return false;
    auto* out = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < count * width; ++i) out[i] = 0xA5;
    return true;
  }
  void edge(unsigned n) { device_->ack_edge(n); }

  uint8_t lines = 0x3C;
  bool inputs = true;
  uint8_t status = 0x7F;
  bool string_path = false;
  std::vector<uint8_t> data_writes, control_writes;
};

class Lpt : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::bus_reset();
    pc::pic_reset();
    auto b = std::make_unique<FakeBackend>();
    // Taken before the move, which leaves b empty; valid only while dev lives.
    fake = b.get();
    dev = std::make_unique<pc::LptDevice>(0x378, 7, std::move(b));
  }
  void TearDown() override {
    dev.reset();
    pc::pic_reset();
  }
  FakeBackend* fake = nullptr;
  std::unique_ptr<pc::LptDevice> dev;
};

TEST_F(Lpt, DataReadGivesLinesWhenInputsElseTheLatch) {
  struct Case {
    bool inputs;
    uint8_t lines, written, want;
  };
  // Cases two and four want 0x00 where an OR of lines and latch would give 0xFF; one and three
  // would expose an AND.
  const Case cases[] = {
      {true, 0x3C, 0x00, 0x3C},
      {true, 0x00, 0xFF, 0x00},
      {false, 0x3C, 0x81, 0x81},
      {false, 0xFF, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    fake->inputs = c.inputs;
    fake->lines = c.lines;
    pc::out_byte(0x378, c.written);
    EXPECT_EQ(fake->data_writes.back(), c.written);
    EXPECT_EQ(dev->latch(), c.written);
    EXPECT_EQ(pc::in_byte(0x378), c.want);
  }
}

TEST_F(Lpt, StatusAndControlReadBack) {
  struct Case {
    uint8_t status_lines, status_want;
  };
  // The low three bits always read 1, so 0x40 becomes 0x47.
  for (const Case& c : {Case{0x00, 0x07}, Case{0xF8, 0xFF}, Case{0x40, 0x47}, Case{0x7A, 0x7F}}) {
    fake->status = c.status_lines;
    EXPECT_EQ(pc::in_byte(0x379), c.status_want);
  }
  for (uint8_t v : {0x00, 0x10, 0x11, 0x2F, 0xFF}) {
    pc::out_byte(0x37A, v);
    EXPECT_EQ(fake->control_writes.back(), v);
    EXPECT_EQ(dev->control(), v);
    // The top two bits read as ones on the port, while control() returns the byte as written: 0x10
    // reads back as 0xD0.
    EXPECT_EQ(pc::in_byte(0x37A), uint8_t(v | 0xC0));
  }
  size_t writes = fake->data_writes.size() + fake->control_writes.size();
  pc::out_byte(0x379, 0x55);  // read-only
  EXPECT_EQ(fake->data_writes.size() + fake->control_writes.size(), writes);
}

TEST_F(Lpt, AckEdgeRaisesTheIrqOnlyWithInterruptEnable) {
  struct Case {
    uint8_t control;
    unsigned edges;
    uint64_t raised;
  };
  // Bit 4 (0x10) alone decides: 0x0F raises nothing, 0x30 does.
  const Case cases[] = {{0x00, 1, 0}, {0x10, 1, 1}, {0x11, 3, 3}, {0x0F, 5, 0}, {0x30, 2, 2}};
  uint64_t total = 0;
  for (const Case& c : cases) {
    pc::out_byte(0x37A, c.control);
    fake->edge(c.edges);
    // The counters run on across the cases, so the expected value is a running sum, ending at 6.
    total += c.raised;
    EXPECT_EQ(pc::pic_raised(7), total) << int(c.control);
    EXPECT_EQ(dev->irqs_raised(), total);
  }
  dev->set_irq(5);
  EXPECT_EQ(dev->irq(), 5);
  pc::out_byte(0x37A, 0x10);
  fake->edge(1);
  EXPECT_EQ(pc::pic_raised(5), 1u);
  EXPECT_EQ(pc::pic_raised(7), total);
}

TEST_F(Lpt, StringInputFromTheDataRegister) {
  fake->lines = 0x12;
  fake->status = 0x80;
  uint8_t buf[8] = {};
  pc::in_bytes(0x378, buf, 3);
  EXPECT_EQ(buf[0], 0x12);
  EXPECT_EQ(buf[2], 0x12);
  EXPECT_EQ(buf[3], 0x00);
  pc::in_words(0x378, buf, 2);  // data, then status
  EXPECT_EQ(buf[0], 0x12);
  // The high byte comes from the status port, 0x80 with the low three bits set.
  EXPECT_EQ(buf[1], 0x87);
  EXPECT_EQ(buf[3], 0x87);
  fake->string_path = true;  // a backend with its own string input
  pc::in_bytes(0x378, buf, 4);
  EXPECT_EQ(buf[3], 0xA5);
}

TEST_F(Lpt, DestroyingADeviceLeavesANewerClaimAlone) {
  auto other = std::make_unique<pc::LptDevice>(0x378, 7, std::make_unique<FakeBackend>());
  // The newer device has taken over the same ports, so destroying the older one must not unmap
  // them.
  dev.reset();
  EXPECT_EQ(pc::in_byte(0x378), 0x3C);  // the newer device answers
  other.reset();
  EXPECT_EQ(pc::in_byte(0x378), 0xFF);
}

}  // namespace

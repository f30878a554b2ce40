/*
 * Checks how the port bus picks a handler for an address, what an empty address gives, how word
 * and string input split into byte reads, and what the tap records. A FakeDevice travels to the
 * fake callbacks as their context pointer, so a test can predict each value from the port number
 * and the device's offset. The port map, the tap and g_seen are global, so the fixture clears them
 * around each test to keep one test from affecting the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/io.h"
#include "platform/pc/pic.h"

namespace {

// A device whose registers read back (port low byte + offset) and remember
// the last write.
struct FakeDevice {
  uint8_t offset = 0;
  uint16_t last_port = 0;
  uint8_t last_value = 0;
  int string_calls = 0;
};

uint8_t fake_read(void* ctx, uint16_t port) {
  return uint8_t((port & 0xFF) + static_cast<FakeDevice*>(ctx)->offset);
}
void fake_write(void* ctx, uint16_t port, uint8_t value) {
  auto* d = static_cast<FakeDevice*>(ctx);
  d->last_port = port;
  d->last_value = value;
}
void fake_string(void* ctx, uint16_t port, void* dst, size_t count, int width) {
  auto* d = static_cast<FakeDevice*>(ctx);
  ++d->string_calls;
  auto* out = static_cast<uint8_t*>(dst);
  // Byte i is the start value plus i. Repeated reads of one port would give equal bytes instead,
  // so the buffer shows which path filled it.
  for (size_t i = 0; i < count * width; ++i) out[i] = uint8_t(fake_read(ctx, port) + i);
}

pc::PortHandler handler_for(FakeDevice& d, bool with_string = false) {
  pc::PortHandler h;
  h.read = fake_read;
  h.write = fake_write;
  if (with_string) h.read_string = fake_string;
  // The handler holds a plain pointer, so the device must outlive any access made while it is
  // mapped.
  h.ctx = &d;
  return h;
}

std::vector<pc::BusAccess> g_seen;
void record(void*, const pc::BusAccess& a) { g_seen.push_back(a); }

class Bus : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::bus_reset();
    g_seen.clear();
  }
  void TearDown() override {
    pc::bus_set_tap(nullptr, nullptr);
    pc::bus_reset();
  }
};

TEST_F(Bus, UnmappedAddressReadsFFAndIgnoresWrites) {
  // At 0xFFFF the high byte of a word lies past the end of the 16-bit port range, and the read
  // must still give 0xFFFF.
  for (uint16_t port : {0x0000, 0x0300, 0x0378, 0x03BC, 0xFFFF}) {
    pc::out_byte(port, 0x12);
    EXPECT_EQ(pc::in_byte(port), 0xFF) << port;
    EXPECT_EQ(pc::in_word(port), 0xFFFF) << port;
    uint8_t buf[4] = {0, 0, 0, 0};
    pc::in_bytes(port, buf, 3);
    EXPECT_EQ(buf[2], 0xFF);
    EXPECT_EQ(buf[3], 0);  // nothing past the count
  }
}

TEST_F(Bus, MapRoutesRangeAndUnmapRestoresFloatingBus) {
  FakeDevice a{.offset = 1}, b{.offset = 2};
  pc::bus_map(0x300, 4, handler_for(a));
  // 0x2FF and 0x304 lie just outside the four mapped addresses, which pins both ends of the range.
  EXPECT_EQ(pc::in_byte(0x2FF), 0xFF);
  EXPECT_EQ(pc::in_byte(0x300), 0x01);
  EXPECT_EQ(pc::in_byte(0x303), 0x04);
  EXPECT_EQ(pc::in_byte(0x304), 0xFF);
  pc::out_byte(0x302, 0x5A);
  EXPECT_EQ(a.last_port, 0x302);
  EXPECT_EQ(a.last_value, 0x5A);

  pc::bus_map(0x302, 1, handler_for(b));  // a later claim replaces
  // 0x02 plus b's offset 2 gives 0x04; device a would have answered 0x03.
  EXPECT_EQ(pc::in_byte(0x302), 0x04);
  EXPECT_EQ(pc::in_byte(0x301), 0x02);

  // Clears two addresses from 0x300 on; b's claim at 0x302 lies just beyond and must survive.
  pc::bus_unmap(0x300, 2);
  EXPECT_EQ(pc::in_byte(0x300), 0xFF);
  EXPECT_EQ(pc::in_byte(0x302), 0x04);
}

TEST_F(Bus, BoardChipsStayAfterReset) {
  // The empty handler hides the interrupt controller, so the mask can be read below only if the
  // reset puts the chip's handlers back.
  pc::bus_map(0x20, 2, pc::PortHandler{});
  pc::bus_reset();
  EXPECT_EQ(pc::in_byte(pc::kPicData), pc::kPicMaskAtStart);
}

TEST_F(Bus, WordReadIsLowThenHighAddress) {
  FakeDevice a{.offset = 0};
  pc::bus_map(0x310, 2, handler_for(a));
  EXPECT_EQ(pc::in_word(0x310), 0x1110);
  EXPECT_EQ(pc::in_word(0x311), 0xFF11);  // high byte from an empty address
}

TEST_F(Bus, StringInputUsesDeviceFastPathOnlyWhenOneDeviceCoversTheUnit) {
  FakeDevice a{.offset = 0};
  // With two addresses mapped, a word at 0x320 lies wholly inside the device, while one at 0x321
  // does not.
  pc::bus_map(0x320, 2, handler_for(a, true));
  uint8_t buf[9] = {};
  pc::in_bytes(0x320, buf + 1, 3);  // unaligned destination
  EXPECT_EQ(a.string_calls, 1);
  EXPECT_EQ(buf[1], 0x20);
  EXPECT_EQ(buf[3], 0x22);
  pc::in_words(0x320, buf + 1, 4);
  EXPECT_EQ(a.string_calls, 2);
  // Four words are 8 bytes, so the last one is 0x20 + 7.
  EXPECT_EQ(buf[8], 0x27);

  // Word input at the device's last address: the high byte is another
  // address (here empty), so the bus reads unit by unit.
  pc::in_words(0x321, buf, 2);
  EXPECT_EQ(a.string_calls, 2);
  EXPECT_EQ(buf[0], 0x21);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0x21);
  EXPECT_EQ(buf[3], 0xFF);
}

TEST_F(Bus, TapSeesEveryAccessInOrder) {
  FakeDevice a{.offset = 0};
  pc::bus_map(0x330, 2, handler_for(a));
  pc::bus_set_tap(record, nullptr);
  pc::out_byte(0x330, 7);
  (void)pc::in_byte(0x331);
  (void)pc::in_word(0x330);
  uint16_t words[2];
  pc::in_words(0x330, words, 2);
  uint8_t bytes[2];
  pc::in_bytes(0x500, bytes, 2);
  // The tap goes off before the last read, which must therefore be absent from the log.
  pc::bus_set_tap(nullptr, nullptr);
  (void)pc::in_byte(0x330);

  struct Want {
    uint16_t port;
    bool write;
    uint8_t width;
    uint16_t value;
  };
  // A word is logged once with width 2, as 0x31 << 8 | 0x30 = 0x3130, and string input logs one
  // entry per unit.
  const Want want[] = {
      {0x330, true, 1, 7},     {0x331, false, 1, 0x31},  {0x330, false, 2, 0x3130},
      {0x330, false, 2, 0x3130}, {0x330, false, 2, 0x3130}, {0x500, false, 1, 0xFF},
      {0x500, false, 1, 0xFF},
  };
  ASSERT_EQ(g_seen.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(g_seen[i].port, want[i].port) << i;
    EXPECT_EQ(g_seen[i].write, want[i].write) << i;
    EXPECT_EQ(g_seen[i].width, want[i].width) << i;
    EXPECT_EQ(g_seen[i].value, want[i].value) << i;
  }
}

TEST_F(Bus, MapAndUnmapWhileAnotherThreadReads) {
  FakeDevice a{.offset = 0x10}, b{.offset = 0x20};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      uint8_t v = pc::in_byte(0x340);
      // 0xFF is the empty bus, 0x40 + 0x10 is device a and 0x40 + 0x20 is b. Another value would
      // mean a read saw a mapping half changed.
      if (v != 0xFF && v != 0x50 && v != 0x60) bad.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    pc::bus_map(0x340, 3, handler_for(i & 1 ? a : b));
    // Unmapping only every third round covers both direct replacement of one device by the other
    // and a step through the empty bus.
    if (i % 3 == 0) pc::bus_unmap(0x340, 3);
  }
  stop = true;
  // The reader uses a and b through the bus, so it must end before they go out of scope.
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace

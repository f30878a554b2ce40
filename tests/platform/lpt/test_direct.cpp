/*
 * Checks the backend that works the parallel port's registers by IN and OUT, against the fake
 * kernel. The fixture allows raw I/O once PortTest has installed the kernel and before the port is
 * opened, as the backend is chosen at the open. From then on ppdev still holds the claim and
 * brings the interrupts, while the registers go through fake_inb and fake_outb, which look for a
 * grant of the calling thread. The tests compare the kernel's records with what the port calls
 * gave; the last one has direct access refused and expects ppdev.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_parport.h"
#include "platform/lpt/backend_choice.h"
#include "platform/lpt/real.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"

namespace {

using fakeport::counting_handler;
using fakeport::handler_runs;

// The process holds CAP_SYS_RAWIO: the direct backend is tried first.
class Direct : public fakeport::PortTest {
 protected:
  void SetUp() override {
    PortTest::SetUp();
    kernel.raw_io = true;
  }
};

TEST_F(Direct, ExactlyTheThreeRegistersWithTheClaimKept) {
  EXPECT_EQ(open_device(), "direct: /dev/parport0");
  ASSERT_EQ(kernel.ioperms.size(), 1u);
  EXPECT_EQ(kernel.ioperms[0].from, 0x378u);
  EXPECT_EQ(kernel.ioperms[0].count, 3u);
  EXPECT_EQ(kernel.ioperms[0].on, 1);
  // Claimed and turned to input before the first access of our own.
  std::vector<std::string> order(kernel.order.begin(), kernel.order.end());
  auto ioperm_at = std::find(order.begin(), order.end(), "ioperm") - order.begin();
  EXPECT_GE(ioperm_at, 5);  // open, PPEXCL, PPCLAIM, PPGETMODES, PPDATADIR
  EXPECT_TRUE(kernel.claimed);

  // The latch is set to 0 and the lines to another value, so 1Eh can come only from lines turned
  // to input.
  pc::out_byte(0x378, 0);
  kernel.lines = 0x1E;
  EXPECT_EQ(pc::in_byte(0x378), 0x1E);
  // The high byte is the status register with its three low bits set: 78h gives 7Fh, so the word
  // is 7F1Eh.
  EXPECT_EQ(pc::in_word(0x378), 0x1E | ((kernel.status | 0x07) << 8));

  device.reset();
  ASSERT_EQ(kernel.ioperms.size(), 2u);
  EXPECT_EQ(kernel.ioperms[1].on, 0);
  EXPECT_FALSE(kernel.claimed);
  EXPECT_EQ(kernel.open_fds, 0);
}

TEST_F(Direct, ControlWritesKeepTheKernelsBitsFourAndFive) {
  ASSERT_EQ(open_device().substr(0, 6), "direct");
  // fake_outb stores the byte whole, so bits 4 and 5 must be in what is sent: 00h arrives as 30h
  // and 2Fh as 3Fh. Without them the interrupt would go off and the lines would turn forward.
  for (uint8_t w : {0x10, 0x11, 0x10, 0x00, 0x2F}) {
    pc::out_byte(0x37A, w);
    EXPECT_EQ(kernel.control, 0x30 | (w & 0x0F)) << int(w);
  }
  EXPECT_TRUE(kernel.calls(PPWCONTROL).empty());
  EXPECT_TRUE(kernel.calls(PPFCONTROL).empty());
}

TEST_F(Direct, StringInputUsesTheInstructions) {
  ASSERT_EQ(open_device().substr(0, 6), "direct");
  kernel.lines = 0x15;
  kernel.status = 0x78;
  uint8_t bytes[4] = {};
  pc::in_bytes(0x378, bytes, 4);
  for (uint8_t b : bytes) EXPECT_EQ(b, 0x15);
  uint8_t words[4] = {};
  pc::in_words(0x378, words, 2);
  EXPECT_EQ(words[0], 0x15);
  EXPECT_EQ(words[1], 0x78);  // the status register as the port gives it
}

TEST_F(Direct, InterruptsStillComeThroughPpdev) {
  ASSERT_EQ(open_device().substr(0, 6), "direct");
  pc::set_vector(15, counting_handler);
  pc::out_byte(0x21, 0x7F);
  pc::out_byte(0x37A, 0x10);
  // Two interrupts under one wake-up of the eventfd; both must reach the handler, which in step
  // delivery waits for deliver_pending().
  kernel.fire(2);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (handler_runs.load() < 2 && std::chrono::steady_clock::now() < end) {
    pc::deliver_pending();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_EQ(handler_runs.load(), 2);
}

// ioperm grants the calling thread only. The interrupt dispatcher was
// running before the port was opened, and its handler reads the port.
std::atomic<int> handler_read{-1};
void reading_handler() {
  handler_read.store(pc::in_byte(0x378));
  pc::out_byte(0x20, 0x20);
}

TEST_F(Direct, AThreadRunningBeforeTheGrantGetsOneOfItsOwn) {
  handler_read = -1;
  pc::set_delivery(pc::Delivery::thread);
  ASSERT_EQ(open_device().substr(0, 6), "direct");
  kernel.lines = 0x2A;
  pc::set_vector(15, reading_handler);
  pc::out_byte(0x21, 0x7F);
  pc::out_byte(0x37A, 0x10);
  kernel.fire(1);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (handler_read.load() < 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  pc::set_delivery(pc::Delivery::step);
  EXPECT_EQ(handler_read.load(), 0x2A);

  // A thread the kernel refuses reads FFh, touches nothing, and says so.
  kernel.ioperm_errno = EPERM;
  // fake_ioperm records a request even when it refuses it, so a read by this thread would give
  // 2Ah; FFh shows that the backend made none.
  int seen = -1;
  std::thread([&] { seen = pc::in_byte(0x378); }).join();
  EXPECT_EQ(seen, 0xFF);
  EXPECT_NE(device->backend().status().find("direct_error="), std::string::npos);
}

// Where the kernel refuses ioperm, ppdev serves the port and says why; a
// process without CAP_SYS_RAWIO never asks.
TEST_F(Direct, RefusalsFallBackToPpdevWithTheReason) {
  struct Case {
    bool raw_io;
    int err;
    const char* lockdown;
    unsigned modes;
    const char* message;
    size_t ioperms;
  };
  const unsigned spp = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE;
  // The brackets in the lockdown text mark the mode in force, which tells a lockdown from another
  // EPERM. The last two cases are settled before any ioperm call, hence their count of 0.
  const Case cases[] = {
      {true, ENOSYS, nullptr, spp,
       "direct port access is not available in this kernel, so ppdev serves it", 1},
      {true, EPERM, "none integrity [confidentiality]\n", spp,
       "kernel lockdown forbids direct port access", 1},
      {true, EPERM, "[none] integrity confidentiality\n", spp,
       "direct port access refused by the kernel", 1},
      {true, 0, nullptr, PARPORT_MODE_TRISTATE, "no PC-style registers", 0},
      {false, 0, nullptr, spp, "direct access needs CAP_SYS_RAWIO", 0},
  };
  for (const Case& c : cases) {
    fakeport::Kernel k;
    k.set_port(0, "888\t1912\n", "7\n");
    k.raw_io = c.raw_io;
    k.ioperm_errno = c.err;
    k.modes = c.modes;
    if (c.lockdown) k.files["/sys/kernel/security/lockdown"] = c.lockdown;
    fakeport::install(k);
    std::string why;
    std::unique_ptr<pc::LptBackend> b = pc::open_real_backend(0x378, why);
    ASSERT_NE(b, nullptr) << c.message;
    EXPECT_STREQ(b->kind(), "ppdev") << c.message;
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    EXPECT_EQ(k.ioperms.size(), c.ioperms) << c.message;
    // Closed while k is still behind the table, since the close goes to the current kernel.
    b.reset();
    EXPECT_EQ(k.open_fds, 0);
  }
  // k is gone after the loop, so the fixture's kernel is put back behind the table for TearDown.
  fakeport::install(kernel);
}

}  // namespace

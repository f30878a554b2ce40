/*
 * Runs the real-port backend against a fake kernel that records ioctls and fires port interrupts
 * on request. The tests act as the old program: they write and read the port addresses through the
 * emulated bus, then compare what reached the fake with what the program reads back. Interrupts go
 * from the fake through the backend and the emulated interrupt controller to a counting handler,
 * mostly delivered step by step from the test's own thread. Settings of the fake that matter at
 * opening, such as modes and the irq file, have to be changed before the device is opened. The
 * last two tests go through the start-up code that chooses between a real and a simulated port.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_parport.h"
#include "platform/lpt/backend_choice.h"
#include "platform/lpt/ports.h"
#include "platform/lpt/real.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"

namespace {

using fakeport::counting_handler;
using fakeport::handler_runs;

class Ppdev : public fakeport::PortTest {
 protected:
  // The program's interrupt set-up: vector 15, IRQ 7 unmasked, bit 4 on.
  void irq_on() {
    // IRQ 7 arrives at vector 8 + 7 = 15. In the mask 0x7F only bit 7 is clear, and a clear bit
    // lets its line through. The handler goes in first so that an interrupt finds it in place.
    pc::set_vector(15, counting_handler);
    pc::out_byte(0x21, 0x7F);
    pc::out_byte(0x37A, 0x10);
  }
  // Delivers pending interrupts until `runs` handler runs or a timeout.
  bool run_until(int runs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (handler_runs.load() < runs && std::chrono::steady_clock::now() < end) {
      pc::deliver_pending();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The count is cumulative over the test and must match exactly, so a handler that has run too
    // often fails as well as one that ran too seldom.
    return handler_runs.load() == runs;
  }
  std::string status() { return device->backend().status(); }
  // Step delivery stands in for the interrupt thread's looks at the port.
  bool wait_status(const std::string& line) {
    // Gives up after 2000 rounds of at least 1 ms each. Callers end the text with a newline so
    // that a count of 4 does not match 40.
    for (int i = 0; i < 2000 && status().find(line) == std::string::npos; ++i) {
      pc::deliver_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status().find(line) != std::string::npos;
  }
};

TEST_F(Ppdev, ClaimsExclusivelyAndReadsTheLinesAsInputs) {
  std::string opened = open_device();
  EXPECT_EQ(opened, "ppdev: /dev/parport0; direct access needs CAP_SYS_RAWIO");
  std::vector<unsigned long> first;
  for (size_t i = 0; i < kernel.ioctls.size() && i < 4; ++i)
    first.push_back(kernel.ioctls[i].request);
  EXPECT_EQ(first, (std::vector<unsigned long>{PPEXCL, PPCLAIM, PPGETMODES, PPDATADIR}));
  EXPECT_EQ(kernel.ioctls[3].value, 1);  // reverse: the data lines are inputs
  EXPECT_TRUE(kernel.claimed);
  EXPECT_TRUE(kernel.ioperms.empty());

  pc::out_byte(0x378, 0);  // the program's start-up write
  // Differs from the 0 just written, so the read shows the outside lines and not the latch.
  kernel.lines = 0x2D;
  EXPECT_EQ(pc::in_byte(0x378), 0x2D);
  kernel.status = 0xC8;
  // The status inputs are bits 3 to 7; the low three bits are left out of the comparison.
  EXPECT_EQ(pc::in_byte(0x379) & 0xF8, 0xC8);

  device.reset();  // release on exit, lines back to output
  EXPECT_FALSE(kernel.claimed);
  EXPECT_EQ(kernel.open_fds, 0);
  // The first call is the one made at opening, the second comes from the release.
  std::vector<fakeport::Ioctl> dir = kernel.calls(PPDATADIR);
  ASSERT_EQ(dir.size(), 2u);
  EXPECT_EQ(dir[1].value, 0);
}

TEST_F(Ppdev, ControlBitsZeroToThreeOnlyReachThePort) {
  ASSERT_EQ(open_device().substr(0, 5), "ppdev");
  // The program's values, with bit 5 among them for good measure.
  const uint8_t writes[] = {0x10, 0x11, 0x10, 0x11, 0x00, 0x3F, 0x20};
  for (uint8_t w : writes) {
    pc::out_byte(0x37A, w);
    EXPECT_EQ(kernel.control & 0x0F, w & 0x0F) << int(w);
    EXPECT_EQ(kernel.control & 0x30, 0x30) << int(w);  // the kernel's bits stay
    EXPECT_EQ(pc::in_byte(0x37A) & 0x3F, w);           // reads back as written
  }
  for (const fakeport::Ioctl& c : kernel.ioctls) {
    if (c.request == PPWCONTROL) {
      EXPECT_EQ(c.value & 0x30, 0);
    }
    if (c.request == PPFCONTROL) {
      // A set mask bit would change the kernel's bit even with a value of 0, so both are checked.
      EXPECT_EQ((c.mask | c.value) & 0x30, 0);
    }
  }
  // One control ioctl for each write, seven in all. Opening the device and reading the register
  // back add none.
  EXPECT_EQ(kernel.calls(PPWCONTROL).size() + kernel.calls(PPFCONTROL).size(),
            std::size(writes));
}

TEST_F(Ppdev, WithoutTriStateTheLinesReadBackTheLatch) {
  // Without PARPORT_MODE_TRISTATE the data lines cannot be turned into inputs, so no direction
  // call is expected and the read gives the latched 0x81, not the 0x3F on the lines.
  kernel.modes = PARPORT_MODE_PCSPP;
  std::string opened = open_device();
  EXPECT_NE(opened.find("read back the latch"), std::string::npos) << opened;
  EXPECT_TRUE(kernel.calls(PPDATADIR).empty());
  kernel.lines = 0x3F;
  pc::out_byte(0x378, 0x81);
  EXPECT_EQ(pc::in_byte(0x378), 0x81);
}

TEST_F(Ppdev, EachPortInterruptRunsTheHandlerOnce) {
  ASSERT_EQ(open_device().substr(0, 5), "ppdev");
  irq_on();
  uint64_t merged = pc::pic_merged(7);
  // The controller keeps one pending request per line, so three at once would collapse into one.
  // Each must be raised only after the one before is taken for the handler to run three times.
  kernel.fire(3);  // three interrupts counted before the thread looked
  EXPECT_TRUE(run_until(3)) << handler_runs.load();
  kernel.fire(1);
  EXPECT_TRUE(run_until(4)) << handler_runs.load();
  EXPECT_EQ(pc::pic_merged(7), merged);
  EXPECT_TRUE(wait_status("port_interrupts=4\n")) << status();
  EXPECT_NE(status().find("merged=0\n"), std::string::npos);
  EXPECT_EQ(device->irqs_raised(), 4u);
}

// In the programs the interrupt thread sleeps on the port's descriptor and
// runs the handler itself: the port adds no thread.
TEST_F(Ppdev, TheInterruptThreadServesThePortWithoutAThreadOfItsOwn) {
  auto threads = [] {
    int n = 0;
    // Linux lists one directory here for each thread of the process.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory();
    return n;
  };
  // Switched before the count, so that a thread started by the switch itself belongs to the
  // baseline and only one added by the port would show.
  pc::set_delivery(pc::Delivery::thread);
  const int before = threads();
  ASSERT_EQ(open_device().substr(0, 5), "ppdev");
  irq_on();
  kernel.fire(3);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Nothing here calls deliver_pending, so the runs can only come from the interrupt thread.
  while (handler_runs.load() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(handler_runs.load(), 3);
  EXPECT_EQ(threads(), before);
  // The delivery mode is global, and the other tests rely on delivering by step.
  pc::set_delivery(pc::Delivery::step);
}

TEST_F(Ppdev, InterruptsWhileTheProgramHasThemOffRaiseNothing) {
  ASSERT_EQ(open_device().substr(0, 5), "ppdev");
  irq_on();
  // IRQ 7 stays unmasked at the controller, so bit 4 of the control register alone decides that
  // both interrupts are ignored.
  pc::out_byte(0x37A, 0x00);  // the program switches its interrupt off
  kernel.fire(2);
  EXPECT_TRUE(wait_status("ignored=2\n")) << status();
  pc::deliver_pending();
  EXPECT_EQ(handler_runs.load(), 0);
  EXPECT_EQ(device->irqs_raised(), 0u);
}

TEST_F(Ppdev, ARequestNotTakenMergesTheRestAndSaysSo) {
  ASSERT_EQ(open_device().substr(0, 5), "ppdev");
  irq_on();
  // Bit 4 of the control register is still on, so the interrupts count as requests: of three, one
  // stays pending and two merge into it, which leaves a single handler run after unmasking.
  pc::out_byte(0x21, 0xFF);  // line masked: the first request stays pending
  kernel.fire(3);
  EXPECT_TRUE(wait_status("merged=2\n")) << status();
  pc::out_byte(0x21, 0x7F);
  EXPECT_TRUE(run_until(1));
  pc::deliver_pending();
  EXPECT_EQ(handler_runs.load(), 1);
}

TEST_F(Ppdev, APortWithoutIrqSaysHowToGiveItOne) {
  kernel.files["/proc/sys/dev/parport/parport0/irq"] = "-1\n";
  std::string opened = open_device();
  EXPECT_NE(opened.find("has no IRQ"), std::string::npos) << opened;
  EXPECT_NE(opened.find("modprobe parport_pc irq=7"), std::string::npos) << opened;
  EXPECT_NE(opened.find("options parport_pc io=0x378 irq=7"), std::string::npos) << opened;
  irq_on();  // polling still works; interrupt mode simply counts nothing
  kernel.fire(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pc::deliver_pending(), 0);
  // PPCLRIRQ fetches and clears the interrupt count, so no call means the backend never asks a
  // port without an IRQ for one.
  EXPECT_EQ(kernel.calls(PPCLRIRQ).size(), 0u);
}

TEST_F(Ppdev, AnIrqOtherThanFiveOrSevenIsRaisedOnTheUsualLine) {
  kernel.files["/proc/sys/dev/parport/parport0/irq"] = "17\n";
  std::string opened = open_device();
  EXPECT_NE(opened.find("its interrupt (IRQ 17) is raised as IRQ 7"), std::string::npos)
      << opened;
  EXPECT_EQ(device->irq(), 7);
  kernel.files["/proc/sys/dev/parport/parport0/irq"] = "5\n";
  // The open device holds the port exclusively, so it is released before the second opening, which
  // reads the changed irq file.
  device.reset();
  open_device();
  EXPECT_EQ(device->irq(), 5);
}

// Every failure names its cause, and the address falls back to simulation;
// a real port standing simulated is told apart from no real port at all.
TEST_F(Ppdev, FailuresSayWhyAndThePortIsSimulated) {
  // refused is true where a port exists at 378h but cannot be opened, and false where there is
  // none, as with 632, which is 0x278.
  struct Case {
    const char* name;
    void (*setup)(fakeport::Kernel&);
    const char* message;
    bool refused;
  };
  const Case cases[] = {
      {"no modules", [](fakeport::Kernel& k) { k.files.clear(); },
       "no parport modules loaded: sudo modprobe parport_pc ppdev", false},
      {"no port there",
       [](fakeport::Kernel& k) { k.files["/proc/sys/dev/parport/parport0/base-addr"] = "632\n"; },
       "the machine has no parallel port at 378h", false},
      {"no ppdev", [](fakeport::Kernel& k) { k.node = "/dev/none"; },
       "no /dev/parport0, the ppdev module is not loaded: sudo modprobe ppdev", true},
      {"permission", [](fakeport::Kernel& k) { k.open_errno["/dev/parport0"] = EACCES; },
       "permission denied on /dev/parport0: join group lp", true},
      {"busy", [](fakeport::Kernel& k) { k.other_driver = true; },
       "port busy: another driver such as lp holds parport0", true},
      {"held by a program", [](fakeport::Kernel& k) { k.other_program = true; },
       "port busy: another program holds parport0 (ppdev1)", true},
  };
  for (const Case& c : cases) {
    // Each case starts from a working port at 378h and breaks one thing, so the message can only
    // come from that change.
    fakeport::Kernel k;
    k.set_port(0, "888\t1912\n", "7\n");
    c.setup(k);
    fakeport::install(k);
    std::string why;
    EXPECT_EQ(pc::open_real_backend(0x378, why), nullptr) << c.name;
    EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": " << why;
    // Some cases fail only after the device node was opened, and the descriptor must be closed
    // then too.
    EXPECT_EQ(k.open_fds, 0) << c.name;

    testing::internal::CaptureStderr();
    pc::ports_start({.listen = false, .real = true, .program = "vantor"});
    std::string notice = testing::internal::GetCapturedStderr();
    ASSERT_NE(pc::port_at(0x378), nullptr);
    EXPECT_STREQ(pc::port_at(0x378)->backend().kind(), "sim") << c.name;
    // The leading newline ties the match to the start of a status line.
    EXPECT_NE(pc::port_at(0x378)->backend().status().find("\nwhy=" + std::string(c.message)),
              std::string::npos)
        << c.name;
    EXPECT_NE(notice.find("vantor: port 378h: simulated (" + std::string(c.message)),
              std::string::npos)
        << c.name << ": " << notice;
    EXPECT_EQ(pc::ports_refused(), c.refused) << c.name;
    pc::ports_stop();
  }
  // The last case's kernel is gone with its loop round, so the fixture's own is put back.
  fakeport::install(kernel);
}

TEST_F(Ppdev, ARealPortAtAnotherAddressIsAdded) {
  // Drops the fixture's port at 378h. The only real one is then at 53264, or 0xD010, and 378h is
  // still served, by simulation.
  kernel.files.clear();
  kernel.set_port(0, "53264\t53256\n", "-1\n");
  testing::internal::CaptureStderr();
  pc::ports_start({.listen = false, .real = true, .program = "pexmo"});
  std::string notice = testing::internal::GetCapturedStderr();
  ASSERT_NE(pc::port_at(0xD010), nullptr) << notice;
  EXPECT_STREQ(pc::port_at(0xD010)->backend().kind(), "ppdev");
  EXPECT_STREQ(pc::port_at(0x378)->backend().kind(), "sim");
  EXPECT_NE(notice.find("pexmo: port D010h: ppdev (/dev/parport0"), std::string::npos) << notice;
  pc::ports_stop();
}

}  // namespace

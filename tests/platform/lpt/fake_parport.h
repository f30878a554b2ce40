// A fake kernel behind the real-port backends' system-call table: the
// parport driver's /proc files, /dev/parportN as ppdev answers it, ioperm
// and the port's three registers. The ioctl semantics follow ppdev: PPEXCL
// only before the first claim, registration at the first PPCLAIM (refused
// with ENXIO while another driver is registered and PPEXCL was asked; a
// plain claim shares the port with an idle lp), the interrupt
// enabled at the claim (which also restores the control register saved for
// the device), everything but PPGETMODES needing the claim,
// PPWCONTROL and PPFCONTROL reaching control bits 0-3 only (a bit 5 in them
// turns the data lines around, as parport_pc does), PPCLRIRQ returning and
// clearing the count, poll readable while the count is not 0 (and an
// eventfd the interrupt thread can sleep on, readable likewise). ioperm
// grants the calling thread only (the kernel also hands a thread's grant to
// the threads it creates later, which the fake does not follow: a thread
// here has just the grants it asked for).
#pragma once
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lpt/backend_choice.h"
#include "platform/lpt/real.h"
#include "platform/lpt/syscalls.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"

namespace fakeport {

struct Ioctl {
  unsigned long request;
  int value;      // the int or byte argument written, where there is one
  uint8_t mask;   // PPFCONTROL
};

struct Kernel {
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::string> files;
  std::map<std::string, int> open_errno;  // a node that refuses us
  std::string node = "/dev/parport0";     // the one node that exists
  uint16_t base = 0x378;
  // parport_pc also reports SAFEININT, which /proc's modes file leaves out.
  unsigned modes = PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_SAFEININT;
  bool other_driver = false;  // lp registered on the port, idle (no claim of its own)
  bool other_program = false;  // another program holds the port exclusively (ppdev1)
  bool raw_io = false;
  int ioperm_errno = 0;

  // Port and driver state.
  uint8_t lines = 0, latch = 0, control = 0, status = 0x78;
  int irqc = 0;
  int irq_efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // readable while irqc > 0
  int open_fds = 0;
  bool excl = false, registered = false, claimed = false;
  std::vector<Ioctl> ioctls;
  std::vector<std::string> order;  // "open", "ioctl", "ioperm", "close" in sequence
  struct Ioperm {
    unsigned long from, count;
    int on;
    std::thread::id thread;
  };
  std::vector<Ioperm> ioperms;

  void set_port(int number, const std::string& base_addr, const std::string& irq) {
    files["/proc/sys/dev/parport/default/timeslice"] = "200\n";
    std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(number) + "/";
    files[dir + "base-addr"] = base_addr;
    files[dir + "irq"] = irq;
  }
  Kernel() = default;
  Kernel(const Kernel&) = delete;
  ~Kernel() { ::close(irq_efd); }
  void fire(int n) {
    {
      std::lock_guard<std::mutex> lk(mu);
      irqc += n;
      uint64_t one = 1;
      (void)!::write(irq_efd, &one, sizeof one);
    }
    cv.notify_all();
  }
  uint8_t data_read() const {
    return ((control & 0x20) && (modes & PARPORT_MODE_TRISTATE)) ? lines : latch;
  }
  void set_direction(bool reverse) { control = uint8_t(reverse ? control | 0x20 : control & ~0x20); }
  std::vector<Ioctl> calls(unsigned long request) {
    std::lock_guard<std::mutex> lk(mu);
    std::vector<Ioctl> out;
    for (const Ioctl& c : ioctls)
      if (c.request == request) out.push_back(c);
    return out;
  }
};

inline Kernel*& current() {
  static Kernel* k = nullptr;
  return k;
}
constexpr int kFd = 42;

inline int fake_open(const char* path, int) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  k.order.push_back("open");
  auto it = k.open_errno.find(path);
  if (it != k.open_errno.end()) {
    errno = it->second;
    return -1;
  }
  if (path != k.node) {
    errno = ENOENT;
    return -1;
  }
  ++k.open_fds;
  return kFd;
}

inline void release_locked(Kernel& k) {
  k.claimed = false;
}

inline int fake_close(int fd) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  k.order.push_back("close");
  if (fd != kFd || k.open_fds == 0) {
    errno = EBADF;
    return -1;
  }
  --k.open_fds;
  release_locked(k);
  k.registered = k.excl = false;
  return 0;
}

inline int fail(int e) {
  errno = e;
  return -1;
}

inline void frob(Kernel& k, uint8_t mask, uint8_t val) {
  if (mask & 0x20) k.set_direction(val & 0x20);
  mask &= 0x0F;
  k.control = uint8_t((k.control & ~mask) | (val & mask));
}

inline int fake_ioctl(int fd, unsigned long request, void* arg) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  k.order.push_back("ioctl");
  Ioctl rec{request, 0, 0};
  auto* byte = static_cast<unsigned char*>(arg);
  auto* word = static_cast<int*>(arg);
  if (request == PPWCONTROL || request == PPWDATA) rec.value = *byte;
  if (request == PPDATADIR) rec.value = *word;
  if (request == PPFCONTROL) {
    auto* f = static_cast<ppdev_frob_struct*>(arg);
    rec.mask = f->mask;
    rec.value = f->val;
  }
  k.ioctls.push_back(rec);
  if (fd != kFd || k.open_fds == 0) return fail(EBADF);
  switch (request) {
    case PPEXCL:
      if (k.registered) return k.excl ? 0 : fail(EINVAL);
      k.excl = true;
      return 0;
    case PPCLAIM:
    {
      if (k.claimed) return fail(EINVAL);
      bool first = !k.registered;
      if (first) {
        // "cannot grant exclusive access", "no more devices allowed"
        if ((k.excl && k.other_driver) || k.other_program) return fail(ENXIO);
        k.registered = true;
      }
      k.claimed = true;
      // The claim restores the device's saved control register: for a new
      // device parport_pc's initial one (select and init high, lines
      // forward); a claim after PPRELEASE gets what the release saved. Then
      // ppdev enables the port's interrupt.
      if (first) k.control = 0x0C;
      k.control |= 0x10;
      return 0;
    }
    case PPGETMODES:
      *static_cast<unsigned*>(arg) = k.modes;
      return 0;
    default:
      break;
  }
  if (!k.claimed) return fail(EINVAL);
  switch (request) {
    case PPRELEASE:
      release_locked(k);
      return 0;
    case PPRDATA:
      *byte = k.data_read();
      return 0;
    case PPWDATA:
      k.latch = *byte;
      return 0;
    case PPRSTATUS:
      *byte = k.status;
      return 0;
    case PPRCONTROL:
      *byte = uint8_t(k.control & 0x0F);
      return 0;
    case PPWCONTROL:
      frob(k, uint8_t(0x0F | (*byte & 0x20)), *byte);
      return 0;
    case PPFCONTROL: {
      auto* f = static_cast<ppdev_frob_struct*>(arg);
      frob(k, f->mask, f->val);
      return 0;
    }
    case PPDATADIR:
      k.set_direction(*word != 0);
      return 0;
    case PPCLRIRQ: {
      *word = k.irqc;
      k.irqc = 0;
      uint64_t drained;
      (void)!::read(k.irq_efd, &drained, sizeof drained);
      return 0;
    }
    default:
      return fail(EINVAL);
  }
}

inline int fake_poll_in(int fd, int timeout_ms) {
  Kernel& k = *current();
  std::unique_lock<std::mutex> lk(k.mu);
  if (fd != kFd || k.open_fds == 0) return fail(EBADF);
  // Short waits keep a stopping interrupt thread quick in tests.
  auto wait = std::chrono::milliseconds(timeout_ms < 5 ? timeout_ms : 5);
  return k.cv.wait_for(lk, wait, [&] { return k.irqc > 0; }) ? 1 : 0;
}

inline int fake_irq_fd(int fd) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  return fd == kFd ? k.irq_efd : -1;
}

inline int fake_ioperm(unsigned long from, unsigned long count, int on) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  k.order.push_back("ioperm");
  k.ioperms.push_back({from, count, on, std::this_thread::get_id()});
  return k.ioperm_errno ? fail(k.ioperm_errno) : 0;
}

// The driver's list of the devices on parport0: a directory per registered
// device, and the name of the one that claims the port in "active".
inline bool device_file(Kernel& k, const std::string& path, std::string& text) {
  const std::string dir = "/proc/sys/dev/parport/parport0/devices/";
  if (k.files.empty() || path.rfind(dir, 0) != 0) return false;
  std::string name = path.substr(dir.size());
  if (name == "active") {
    text = k.claimed ? "ppdev0\n" : k.other_program ? "ppdev1\n" : "none\n";
    return true;
  }
  if ((name == "lp/timeslice" && k.other_driver) || (name == "ppdev1/timeslice" && k.other_program) ||
      (name == "ppdev0/timeslice" && k.registered)) {
    text = "200\n";
    return true;
  }
  return false;
}

inline bool fake_read_file(const char* path, std::string& text) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  if (device_file(k, path, text)) return true;
  auto it = k.files.find(path);
  if (it == k.files.end()) {
    errno = ENOENT;
    return false;
  }
  text = it->second;
  return true;
}

inline bool fake_has_raw_io() {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  return k.raw_io;
}

// The registers by IN and OUT: allowed only on ports ioperm granted to
// the calling thread.
inline bool granted(Kernel& k, uint16_t port) {
  bool ok = false;
  for (const Kernel::Ioperm& p : k.ioperms)
    if (p.thread == std::this_thread::get_id() && port >= p.from && port < p.from + p.count)
      ok = p.on != 0;
  return ok;
}

inline uint8_t fake_inb(uint16_t port) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  if (!granted(k, port)) return 0xEE;  // a fault on the machine; visible here
  switch (port - k.base) {
    case 0: return k.data_read();
    case 1: return k.status;
    case 2: return uint8_t(k.control | 0xC0);
    default: return 0xFF;
  }
}

inline void fake_outb(uint16_t port, uint8_t value) {
  Kernel& k = *current();
  std::lock_guard<std::mutex> lk(k.mu);
  if (!granted(k, port)) return;
  if (port == k.base) k.latch = value;
  if (port == k.base + 2) k.control = value;
}

inline void fake_insb(uint16_t port, void* dst, size_t count) {
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < count; ++i) out[i] = fake_inb(port);
}

inline void fake_insw(uint16_t port, void* dst, size_t count) {
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < count; ++i) {
    out[2 * i] = fake_inb(port);
    out[2 * i + 1] = fake_inb(uint16_t(port + 1));
  }
}

// Puts `k` behind the table until uninstall().
inline void install(Kernel& k) {
  current() = &k;
  pc::LptSyscalls& s = pc::lpt_syscalls();
  s.open = fake_open;
  s.close = fake_close;
  s.ioctl = fake_ioctl;
  s.poll_in = fake_poll_in;
  s.irq_fd = fake_irq_fd;
  s.ioperm = fake_ioperm;
  s.read_file = fake_read_file;
  s.has_raw_io = fake_has_raw_io;
  s.inb = fake_inb;
  s.outb = fake_outb;
  s.insb = fake_insb;
  s.insw = fake_insw;
}

inline void uninstall() {
  pc::restore_lpt_syscalls();
  current() = nullptr;
}

// A handler that counts its runs and sends the end-of-interrupt.
inline std::atomic<int> handler_runs{0};
inline void counting_handler() {
  handler_runs.fetch_add(1);
  pc::out_byte(0x20, 0x20);
}

// Tests of a real-port backend: the fake kernel with one port, parport0 at
// 378h on IRQ 7, installed behind the table; interrupts delivered step by
// step.
class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    pc::bus_reset();
    pc::pic_reset();
    pc::enable();
    handler_runs = 0;
    kernel.set_port(0, "888\t1912\n", "7\n");
    install(kernel);
  }
  void TearDown() override {
    device.reset();
    uninstall();
    pc::set_vector(15, pc::default_handler());
    pc::pic_reset();
  }
  // The port at 378h as the platform opens it, on a device: "kind: why".
  std::string open_device() {
    std::string why;
    int irq = 7;
    std::unique_ptr<pc::LptBackend> b = pc::open_real_backend(0x378, irq, why);
    if (!b) return "none: " + why;
    std::string kind = b->kind();
    device = std::make_unique<pc::LptDevice>(0x378, irq, std::move(b));
    return kind + ": " + why;
  }

  Kernel kernel;
  std::unique_ptr<pc::LptDevice> device;
};

}  // namespace fakeport


// A helper that runs inside the test machine, next to the real parport
// driver, and looks at the port from outside the programs:
//
//   guestprobe peek ADDR              one register by IN (root)
//   guestprobe poke ADDR VALUE        one register by OUT (root)
//   guestprobe pulse COUNT HZ         the port raises its IRQ COUNT times
//   guestprobe claim                  can a program claim parport0 now?
//   guestprobe ppdev UID GID          the ppdev backend as that user, checked
//                                     at the port's registers
//   guestprobe irq COUNT HZ           the port's interrupt through the kernel
//                                     to a handler: served count and latency
//   guestprobe answers alone|lp       ppdev's answers to the sequences the
//                                     fake kernel is tested with
//
// The emulated port raises its IRQ when control is written with select and
// init set and strobe clear while the interrupt enable bit was already set,
// and drops it when status is read: a pulse is 1Dh, 1Ch, then a status read.
#include <fcntl.h>
#include <grp.h>
#include <linux/ppdev.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/lpt/ports.h"
#include "platform/lpt/real.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/lpt/ppdev_answers.h"

namespace {

constexpr uint16_t kBase = 0x378;
constexpr uint16_t kStatus = kBase + 1;
constexpr uint16_t kControl = kBase + 2;
constexpr uint8_t kPulseArm = 0x1D;   // interrupt enable, select, init, strobe
constexpr uint8_t kPulseFire = 0x1C;  // strobe dropped: the port interrupts
constexpr int kIrq7Vector = 0x0F;
constexpr uint16_t kPicMask = 0x21;
constexpr const char* kNode = "/dev/parport0";

using Clock = std::chrono::steady_clock;

long number(const char* text) { return std::strtol(text, nullptr, 0); }

bool port_access() {
  if (ioperm(kBase, 3, 1) == 0) return true;
  std::fprintf(stderr, "ioperm: %s\n", std::strerror(errno));
  return false;
}

void wait_until(Clock::time_point t) {
  while (Clock::now() < t) {
  }
}

// The rate the pulses really came at (the machine may fall behind HZ).
double achieved_hz(long count, Clock::time_point start) {
  double s = std::chrono::duration<double>(Clock::now() - start).count();
  return s > 0 ? double(count) / s : 0;
}

void pulse_once() {
  outb(kPulseArm, kControl);
  outb(kPulseFire, kControl);
  (void)inb(kStatus);
}

int pulse(long count, long hz) {
  if (!port_access()) return 1;
  auto period = std::chrono::nanoseconds(1000000000L / std::max(1L, hz));
  auto start = Clock::now(), next = start;
  for (long i = 0; i < count; ++i) {
    wait_until(next);
    pulse_once();
    next += period;
  }
  std::printf("%.0f\n", achieved_hz(count, start));
  return 0;
}

// An exclusive claim as a second program would try it; answers the errno.
int try_claim() {
  int fd = open(kNode, O_RDWR);
  if (fd < 0) return errno;
  int err = 0;
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) err = errno;
  if (err == 0) ioctl(fd, PPRELEASE);
  close(fd);
  return err;
}

const char* errno_name(int err) {
  switch (err) {
    case 0: return "ok";
    case ENXIO: return "ENXIO";
    case EBUSY: return "EBUSY";
    case EACCES: return "EACCES";
    case EINVAL: return "EINVAL";
    default: return std::strerror(err);
  }
}

// --- ppdev, checked at the registers ---

struct Link {
  int to_parent[2];
  int to_child[2];
};

void send(int fd, uint8_t v) {
  if (write(fd, &v, 1) != 1) std::_Exit(3);
}
uint8_t receive(int fd) {
  uint8_t v = 0;
  if (read(fd, &v, 1) != 1) std::_Exit(3);
  return v;
}

// Control values the program writes, and what bits 0-3 must read back.
constexpr uint8_t kControlWrites[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x0F, 0x35, 0xFA, 0x20, 0x10};
constexpr uint8_t kEnd = 0xAA;

// The child: the backend as the platform opens it, as an unprivileged user.
[[noreturn]] void ppdev_child(const Link& l, uid_t uid, gid_t gid) {
  gid_t lp = gid;
  if (setgroups(1, &lp) != 0 || setgid(gid) != 0 || setuid(uid) != 0) std::_Exit(4);
  pc::PortsOptions options;
  options.listen = false;
  options.program = "guestprobe";
  pc::ports_start(options);
  pc::LptDevice* dev = pc::port_at(kBase);
  std::string kind = dev ? dev->backend().kind() : "none";
  send(l.to_parent[1], kind == "ppdev" ? 1 : 0);
  send(l.to_parent[1], pc::in_byte(kBase));
  for (uint8_t v : kControlWrites) {
    pc::out_byte(kControl, v);
    send(l.to_parent[1], v);
    receive(l.to_child[0]);
  }
  pc::ports_stop();
  send(l.to_parent[1], kEnd);
  std::_Exit(0);
}

int ppdev(uid_t uid, gid_t gid) {
  if (!port_access()) return 1;
  uint8_t before = inb(kControl) & 0x3F;
  Link l;
  if (pipe(l.to_parent) != 0 || pipe(l.to_child) != 0) return 1;
  pid_t pid = fork();
  if (pid == 0) ppdev_child(l, uid, gid);
  int bad = 0;
  auto expect = [&](bool ok, const std::string& what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    bad += !ok;
  };
  char buf[96];
  expect(receive(l.to_parent[0]) == 1, "the platform chose the ppdev backend");
  uint8_t data = receive(l.to_parent[0]);
  std::snprintf(buf, sizeof buf, "a data read gives %02Xh with the lines as inputs", data);
  expect(data == 0xFF, buf);
  uint8_t claimed = inb(kControl) & 0x3F;
  std::snprintf(buf, sizeof buf, "control %02Xh before, %02Xh claimed: bit 5 (input) set", before,
                claimed);
  expect(claimed & 0x20, buf);
  int second = try_claim();
  expect(second == ENXIO, std::string("a second exclusive claim is refused: ") + errno_name(second));
  for (;;) {
    uint8_t v = receive(l.to_parent[0]);
    if (v == kEnd) break;
    uint8_t r = inb(kControl) & 0x3F;
    std::snprintf(buf, sizeof buf, "program wrote %02Xh, port holds %02Xh", v, r);
    expect((r & 0x0F) == (v & 0x0F) && (r & 0x30) == (claimed & 0x30), buf);
    send(l.to_child[1], 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  expect(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the program ended normally");
  uint8_t after = inb(kControl) & 0x3F;
  std::snprintf(buf, sizeof buf, "control %02Xh after the exit: bit 5 clear (lines output)", after);
  expect(!(after & 0x20), buf);
  int again = try_claim();
  expect(again == 0, std::string("a second program claims the port afterwards: ") + errno_name(again));
  return bad ? 1 : 0;
}

// --- the interrupt path ---

std::atomic<uint64_t> g_served{0};
std::atomic<int64_t> g_served_at{0};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void on_irq7() {
  g_served_at.store(now_ns());
  g_served.fetch_add(1);
  pc::out_byte(0x20, 0x20);
}

// One count of the backend's status ("port_interrupts", "merged").
long status_count(pc::LptDevice& dev, const std::string& key) {
  std::string text = dev.backend().status();
  size_t at = text.find("\n" + key + "=");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + key.size() + 2);
}

bool wait_served(uint64_t target, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  while (g_served.load() < target)
    if (Clock::now() > deadline) return false;
  return true;
}

// One pulse at a time, each waited for: the latency from the write that
// raises the IRQ to the handler's first instruction; every one must be
// served. Then COUNT pulses at HZ without waiting: how many handler runs
// they give, a figure for the report.
int irq(long count, long hz) {
  pc::set_delivery(pc::Delivery::thread);
  pc::PortsOptions options;
  options.listen = false;
  options.program = "guestprobe";
  pc::ports_start(options);
  pc::LptDevice* dev = pc::port_at(kBase);
  if (!dev || std::string(dev->backend().kind()) != "direct") {
    std::printf("FAIL the port is not on the direct backend\n");
    return 1;
  }
  pc::set_vector(kIrq7Vector, on_irq7);
  pc::out_byte(kPicMask, uint8_t(pc::in_byte(kPicMask) & ~0x80));
  pc::out_byte(kControl, 0x10);
  std::vector<double> us;
  for (int i = 0; i < 200; ++i) {
    uint64_t target = g_served.load() + 1;
    int64_t t0 = now_ns();
    pc::out_byte(kControl, kPulseArm);
    pc::out_byte(kControl, kPulseFire);
    (void)pc::in_byte(kStatus);
    if (!wait_served(target, std::chrono::milliseconds(500))) {
      std::printf("FAIL pulse %d was not served\n", i);
      return 1;
    }
    us.push_back(double(g_served_at.load() - t0) / 1000.0);
  }
  std::sort(us.begin(), us.end());
  std::printf("latency_us median=%.0f p90=%.0f max=%.0f (%zu pulses)\n", us[us.size() / 2],
              us[us.size() * 9 / 10], us.back(), us.size());

  uint64_t first = g_served.load();
  long counted = status_count(*dev, "port_interrupts");
  long merged = status_count(*dev, "merged");
  auto period = std::chrono::nanoseconds(1000000000L / std::max(1L, hz));
  auto start = Clock::now(), next = start;
  for (long i = 0; i < count; ++i) {
    wait_until(next);
    pc::out_byte(kControl, kPulseArm);
    pc::out_byte(kControl, kPulseFire);
    (void)pc::in_byte(kStatus);
    next += period;
  }
  double real_hz = achieved_hz(count, start);
  // The handler may still be catching up: wait until it stops gaining.
  for (uint64_t before = ~0ull; g_served.load() != before;) {
    before = g_served.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  uint64_t served = g_served.load() - first;
  counted = status_count(*dev, "port_interrupts") - counted;
  merged = status_count(*dev, "merged") - merged;
  std::printf("rate asked=%ld Hz came=%.0f Hz pulses=%ld kernel counted %ld merged %ld served=%llu\n",
              hz, real_hz, count, counted, merged, (unsigned long long)served);
  pc::out_byte(kControl, 0x00);
  pc::ports_stop();
  return 0;  // a figure: what the machine served at that rate
}

// The driver's answers against the ones the fake kernel gives.
int answers(const std::string& which) {
  if (!port_access()) return 1;
  const auto& steps = which == "lp" ? ppdev_answers::beside_lp() : ppdev_answers::alone();
  return ppdev_answers::run(steps, pulse_once, true).empty() ? 0 : 1;
}

int usage() {
  std::fprintf(stderr, "usage: guestprobe peek ADDR | poke ADDR VALUE | pulse COUNT HZ | claim |"
                       " ppdev UID GID | irq COUNT HZ | answers alone|lp\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "peek" && argc == 3) {
    if (ioperm(uint16_t(number(argv[2])), 1, 1) != 0) return 1;
    std::printf("%02X\n", unsigned(inb(uint16_t(number(argv[2])))));
    return 0;
  }
  if (cmd == "poke" && argc == 4) {
    if (ioperm(uint16_t(number(argv[2])), 1, 1) != 0) return 1;
    outb(uint8_t(number(argv[3])), uint16_t(number(argv[2])));
    return 0;
  }
  if (cmd == "pulse" && argc == 4) return pulse(number(argv[2]), number(argv[3]));
  if (cmd == "claim" && argc == 2) {
    int err = try_claim();
    std::printf("%s\n", errno_name(err));
    return err ? 1 : 0;
  }
  if (cmd == "ppdev" && argc == 4) return ppdev(uid_t(number(argv[2])), gid_t(number(argv[3])));
  if (cmd == "irq" && argc == 4) return irq(number(argv[2]), number(argv[3]));
  if (cmd == "answers" && argc == 3) return answers(argv[2]);
  return usage();
}

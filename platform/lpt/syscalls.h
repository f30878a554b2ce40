// The system calls behind the real-port backends, reached through one table
// so that tests can stand a fake kernel behind them (a port that is busy, a
// node that refuses us, interrupts that arrive in bursts) on a machine with
// no parallel port. Each entry behaves as the call of that name: -1 and
// errno on failure, unless its comment says otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

struct LptSyscalls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  // Waits up to `timeout_ms` for the fd to become readable (ppdev: an
  // interrupt is counted). 1 readable, 0 timed out, -1 and errno.
  int (*poll_in)(int fd, int timeout_ms);
  // The descriptor the interrupt thread sleeps on for the port's
  // interrupts: readable while the kernel has counted some (the ppdev
  // descriptor itself).
  int (*irq_fd)(int fd);
  int (*ioperm)(unsigned long from, unsigned long count, int on);
  // The whole text of a small file (/proc, /sys); false and errno when it
  // cannot be read.
  bool (*read_file)(const char* path, std::string& text);
  // Whether the process holds CAP_SYS_RAWIO in its effective set.
  bool (*has_raw_io)();
  // Port instructions, valid only after a successful ioperm.
  uint8_t (*inb)(uint16_t port);
  void (*outb)(uint16_t port, uint8_t value);
  // REP INSB / REP INSW: `count` units from one port into memory.
  void (*insb)(uint16_t port, void* dst, size_t count);
  void (*insw)(uint16_t port, void* dst, size_t count);
};

// The table in use; tests replace entries and call restore_lpt_syscalls().
LptSyscalls& lpt_syscalls();
const LptSyscalls& real_lpt_syscalls();
void restore_lpt_syscalls();

}  // namespace pc

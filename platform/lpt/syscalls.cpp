// The real system calls behind the port backends.
#include "platform/lpt/syscalls.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VANTOR_PORT_IO 1
#endif

namespace pc {

namespace {

// Close-on-exec is forced here, so a port descriptor does not leak into a program started by exec,
// whatever flags the caller passes.
int sys_open(const char* path, int flags) { return ::open(path, flags | O_CLOEXEC); }
int sys_close(int fd) { return ::close(fd); }
int sys_ioctl(int fd, unsigned long request, void* arg) { return ::ioctl(fd, request, arg); }

int sys_poll_in(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int n = ::poll(&p, 1, timeout_ms);
  // A timeout (0) and a failed poll (-1, with poll's own errno) pass through unchanged.
  if (n <= 0) return n;
  // poll counts these conditions as a success and sets no errno, so one is supplied. Testing them
  // before POLLIN lets an error win when both are set.
  if (p.revents & (POLLERR | POLLNVAL)) {
    errno = EIO;
    return -1;
  }
  // A wakeup with neither bit, such as a bare hangup, reads as a timeout.
  return (p.revents & POLLIN) ? 1 : 0;
}

int sys_irq_fd(int fd) { return fd; }

bool sys_read_file(const char* path, std::string& text) {
  text.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, and the caller is promised the read's reason.
      int e = errno;
      ::close(fd);
      errno = e;
      return false;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
    // Checked after the append, so the text can reach 65536 + 512 = 66048 bytes; a longer file is
    // cut there and still answers true.
    if (text.size() > 65536) break;  // these files are a line or two
  }
  ::close(fd);
  return true;
}

bool sys_has_raw_io() {
  // Pid 0 asks about the calling thread. Version 3 returns the sets as two 32-bit words, hence the
  // array and the index and mask macros below.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

#ifdef VANTOR_PORT_IO
int sys_ioperm(unsigned long from, unsigned long count, int on) { return ::ioperm(from, count, on); }
uint8_t sys_inb(uint16_t port) { return ::inb(port); }
// The table takes the port first, while the C library's outb takes the value first.
void sys_outb(uint16_t port, uint8_t value) { ::outb(value, port); }
void sys_insb(uint16_t port, void* dst, size_t count) { ::insb(port, dst, (unsigned long)count); }
void sys_insw(uint16_t port, void* dst, size_t count) { ::insw(port, dst, (unsigned long)count); }
#else
// No port instructions on this processor: direct access is not available.
int sys_ioperm(unsigned long, unsigned long, int) {
  errno = ENOSYS;
  return -1;
}
uint8_t sys_inb(uint16_t) { return 0xFF; }
void sys_outb(uint16_t, uint8_t) {}
void sys_insb(uint16_t, void*, size_t) {}
void sys_insw(uint16_t, void*, size_t) {}
#endif

// Filled by position, so the order must follow the fields of LptSyscalls. Swapping entries of the
// same type, such as insb and insw, would still compile.
constexpr LptSyscalls kReal = {sys_open,      sys_close,      sys_ioctl, sys_poll_in, sys_irq_fd,
                               sys_ioperm,    sys_read_file,  sys_has_raw_io,
                               sys_inb,       sys_outb,       sys_insb,  sys_insw};
LptSyscalls g_sys = kReal;

}  // namespace

LptSyscalls& lpt_syscalls() { return g_sys; }
const LptSyscalls& real_lpt_syscalls() { return kReal; }
void restore_lpt_syscalls() { g_sys = kReal; }

}  // namespace pc

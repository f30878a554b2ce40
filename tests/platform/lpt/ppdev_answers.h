// How ppdev answers, as Linux's parport_pc and ppdev answered in the test
// machine (tests/guest): sequences of calls on /dev/parport0 with the
// result each gave. The guest runs them on the real driver and the unit
// tests on the fake kernel, through the same system-call table, so that the
// fake keeps answering as the real driver does.
#pragma once
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lpt/syscalls.h"

namespace ppdev_answers {

enum class Op { open, close, ioctl, poll, pulse };

struct Step {
  Op op;
  unsigned long request;  // ioctl
  int arg;                // the int, byte or frob (mask << 8 | val) written
  int err;                // errno expected, 0 for success
  int value;              // the int or byte read back; -1: not compared
  const char* what;
};

constexpr int kAny = -1;

// Without another driver on the port.
inline const std::vector<Step>& alone() {
  static const std::vector<Step> steps = {
      {Op::open, 0, 0, 0, kAny, "open /dev/parport0"},
      {Op::ioctl, PPRDATA, 0, EINVAL, kAny, "PPRDATA before the claim"},
      {Op::ioctl, PPRELEASE, 0, EINVAL, kAny, "PPRELEASE before the claim"},
      {Op::ioctl, PPDATADIR, 1, EINVAL, kAny, "PPDATADIR before the claim"},
      {Op::ioctl, PPCLRIRQ, 0, EINVAL, kAny, "PPCLRIRQ before the claim"},
      {Op::ioctl, PPGETMODES, 0, 0,
       PARPORT_MODE_PCSPP | PARPORT_MODE_TRISTATE | PARPORT_MODE_SAFEININT,
       "PPGETMODES before the claim"},
      {Op::ioctl, PPCLAIM, 0, 0, kAny, "PPCLAIM, not exclusive"},
      {Op::ioctl, PPEXCL, 0, EINVAL, kAny, "PPEXCL after a plain registration"},
      {Op::ioctl, PPCLAIM, 0, EINVAL, kAny, "PPCLAIM while claimed"},
      {Op::ioctl, PPRCONTROL, 0, 0, 0x0C, "PPRCONTROL after the first claim: select, init"},
      {Op::ioctl, PPWDATA, 0x5A, 0, kAny, "PPWDATA 5Ah"},
      {Op::ioctl, PPRDATA, 0, 0, 0x5A, "PPRDATA, lines forward: the latch"},
      {Op::ioctl, PPDATADIR, 1, 0, kAny, "PPDATADIR 1"},
      {Op::ioctl, PPRDATA, 0, 0, 0xFF, "PPRDATA, lines reversed: the lines"},
      {Op::ioctl, PPWCONTROL, 0x00, 0, kAny, "PPWCONTROL 00h"},
      {Op::ioctl, PPRDATA, 0, 0, 0xFF, "PPRDATA: PPWCONTROL without bit 5 left them reversed"},
      {Op::ioctl, PPFCONTROL, 0x2000, 0, kAny, "PPFCONTROL mask 20h value 0"},
      {Op::ioctl, PPRDATA, 0, 0, 0x5A, "PPRDATA: PPFCONTROL turned them forward"},
      {Op::ioctl, PPWCONTROL, 0x25, 0, kAny, "PPWCONTROL 25h"},
      {Op::ioctl, PPRDATA, 0, 0, 0xFF, "PPRDATA: PPWCONTROL bit 5 reversed them"},
      {Op::ioctl, PPRCONTROL, 0, 0, 0x05, "PPRCONTROL: bits 0-3 only"},
      {Op::ioctl, PPDATADIR, 0, 0, kAny, "PPDATADIR 0"},
      {Op::ioctl, PPRDATA, 0, 0, 0x5A, "PPRDATA, forward again"},
      {Op::ioctl, PPWCONTROL, 0x0D, 0, kAny, "PPWCONTROL 0Dh (strobe high for a pulse)"},
      // The emulated port interrupts at the claim (its control register
      // restored with select and init while the interrupt was enabled), and
      // the emulated processor may take it late.
      {Op::poll, 0, 200, 0, kAny, "poll: an interrupt from the claim, if any"},
      {Op::ioctl, PPCLRIRQ, 0, 0, kAny, "PPCLRIRQ, whatever came before"},
      {Op::poll, 0, 0, 0, 0, "poll: nothing counted"},
      {Op::pulse, 0, 0, 0, kAny, "the port interrupts once"},
      {Op::poll, 0, 1000, 0, 1, "poll: readable"},
      {Op::ioctl, PPCLRIRQ, 0, 0, 1, "PPCLRIRQ: one"},
      {Op::poll, 0, 0, 0, 0, "poll: cleared"},
      {Op::ioctl, PPRELEASE, 0, 0, kAny, "PPRELEASE"},
      {Op::ioctl, PPRELEASE, 0, EINVAL, kAny, "PPRELEASE again"},
      {Op::ioctl, PPRDATA, 0, EINVAL, kAny, "PPRDATA after the release"},
      {Op::ioctl, PPCLAIM, 0, 0, kAny, "PPCLAIM again"},
      {Op::close, 0, 0, 0, kAny, "close while claimed"},
      {Op::open, 0, 0, 0, kAny, "open again"},
      {Op::ioctl, PPEXCL, 0, 0, kAny, "PPEXCL"},
      {Op::ioctl, PPCLAIM, 0, 0, kAny, "PPCLAIM, exclusive"},
      {Op::ioctl, PPEXCL, 0, 0, kAny, "PPEXCL after an exclusive registration"},
      {Op::ioctl, PPRELEASE, 0, 0, kAny, "PPRELEASE"},
      {Op::close, 0, 0, 0, kAny, "close"},
  };
  return steps;
}

// With lp registered on the port and idle.
inline const std::vector<Step>& beside_lp() {
  static const std::vector<Step> steps = {
      {Op::open, 0, 0, 0, kAny, "open /dev/parport0"},
      {Op::ioctl, PPEXCL, 0, 0, kAny, "PPEXCL"},
      {Op::ioctl, PPCLAIM, 0, ENXIO, kAny, "PPCLAIM, exclusive, beside lp"},
      {Op::ioctl, PPCLAIM, 0, ENXIO, kAny, "PPCLAIM, exclusive, again"},
      {Op::close, 0, 0, 0, kAny, "close"},
      {Op::open, 0, 0, 0, kAny, "open again"},
      {Op::ioctl, PPCLAIM, 0, 0, kAny, "PPCLAIM, shared with an idle lp"},
      {Op::ioctl, PPRELEASE, 0, 0, kAny, "PPRELEASE"},
      {Op::close, 0, 0, 0, kAny, "close"},
  };
  return steps;
}

// Runs the steps through the system-call table; `pulse` makes the port
// interrupt once. Answers one line per step that did not answer as listed.
template <typename Pulse>
std::vector<std::string> run(const std::vector<Step>& steps, Pulse pulse, bool verbose) {
  const pc::LptSyscalls& sys = pc::lpt_syscalls();
  std::vector<std::string> wrong;
  int fd = -1;
  for (const Step& s : steps) {
    int rc = 0, value = kAny;
    errno = 0;
    switch (s.op) {
      case Op::open:
        fd = rc = sys.open("/dev/parport0", O_RDWR);
        break;
      case Op::close:
        rc = sys.close(fd);
        fd = -1;
        break;
      case Op::poll:
        rc = sys.poll_in(fd, s.arg);
        value = rc;
        break;
      case Op::pulse:
        pulse();
        break;
      case Op::ioctl: {
        int word = s.arg;
        unsigned char byte = (unsigned char)s.arg;
        unsigned modes = 0;
        ppdev_frob_struct frob{(unsigned char)(s.arg >> 8), (unsigned char)s.arg};
        void* arg = &word;
        if (s.request == PPRDATA || s.request == PPWDATA || s.request == PPRCONTROL ||
            s.request == PPWCONTROL || s.request == PPRSTATUS)
          arg = &byte;
        if (s.request == PPGETMODES) arg = &modes;
        if (s.request == PPFCONTROL) arg = &frob;
        rc = sys.ioctl(fd, s.request, arg);
        if (arg == &byte) value = byte;
        if (arg == &word) value = word;
        if (arg == &modes) value = int(modes);
        break;
      }
    }
    int err = rc < 0 ? errno : 0;
    bool ok = err == s.err && (s.value == kAny || value == s.value);
    char line[200];
    std::snprintf(line, sizeof line, "%s %s: %s, value %d (listed: %s, %d)", ok ? "ok  " : "DIFF",
                  s.what, err ? std::strerror(err) : "ok", value,
                  s.err ? std::strerror(s.err) : "ok", s.value);
    if (verbose) std::printf("%s\n", line);
    if (!ok) wrong.push_back(line);
  }
  if (fd >= 0) sys.close(fd);
  return wrong;
}

}  // namespace ppdev_answers

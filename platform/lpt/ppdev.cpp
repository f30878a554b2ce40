// The machine's port through the kernel's ppdev driver (/dev/parportN).
//
// The kernel owns control bits 4 and 5: it enables the port's interrupt when
// the port is claimed, and the data direction is changed only through
// PPDATADIR. The program's writes reach bits 0-3 only, through PPFCONTROL
// with a mask, so that nothing it writes can turn the lines around or the
// kernel's interrupt off. The program's own bit 4 decides whether a port
// interrupt becomes an IRQ (LptDevice::ack_edge).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lpt/real.h"
#include "platform/lpt/syscalls.h"
#include "platform/pc/board_internal.h"
#include "platform/pc/clock.h"
#include "platform/pc/pic.h"

namespace pc {

namespace {

// How long a request may stay unacknowledged before the next port
// interrupt is raised into it anyway (line masked, interrupts disabled),
// and how often the interrupt thread looks meanwhile.
constexpr uint64_t kRequestWaitNs = 100'000'000;
constexpr uint64_t kRequestLookNs = 20'000;

std::string hex_digits(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%X", unsigned(v));
  return buf;
}

std::string open_failure(const std::string& node, int err) {
  switch (err) {
    case ENOENT:
      return "no " + node + ", the ppdev module is not loaded: sudo modprobe ppdev";
    case EACCES:
    case EPERM:
      return "permission denied on " + node +
             ": join group lp with sudo usermod -aG lp $USER and log in again";
    case ENXIO:
    case ENODEV:
      return node + " has no port behind it: sudo modprobe parport_pc ppdev";
    default:
      return node + ": " + std::strerror(err);
  }
}

// The driver refuses an exclusive registration with ENXIO both beside lp
// ("cannot grant exclusive access") and beside another program's exclusive
// claim ("no more devices allowed"); its devices list tells which.
std::string claim_failure(const Parport& port, int err) {
  std::string name = "parport" + std::to_string(port.number);
  std::string holder = (err == ENXIO || err == EBUSY) ? parport_holder(port.number) : "";
  if (holder.rfind("ppdev", 0) == 0)
    return "port busy: another program holds " + name + " (" + holder + "); fuser -v " +
           parport_device(port.number) + " names it";
  if (err == ENXIO || err == EBUSY)
    return "port busy: another driver such as lp holds " + name +
           "; sudo rmmod lp, or blacklist lp in /etc/modprobe.d";
  return "cannot claim " + name + ": " + std::strerror(err);
}

}  // namespace

PpdevBackend::PpdevBackend(const Parport& port, int fd) : port_(port), fd_(fd) {}

std::unique_ptr<PpdevBackend> PpdevBackend::open(const Parport& port, std::string& why) {
  const LptSyscalls& sys = lpt_syscalls();
  std::string node = parport_device(port.number);
  int fd = sys.open(node.c_str(), O_RDWR);
  if (fd < 0) {
    why = open_failure(node, errno);
    return nullptr;
  }
  // Exclusive registration must come before the claim: with it the claim
  // fails at once while another driver is registered on the port, instead
  // of sharing the port with it or blocking until it lets go.
  if (sys.ioctl(fd, PPEXCL, nullptr) != 0) {
    why = node + ": exclusive access refused: " + std::strerror(errno);
    sys.close(fd);
    return nullptr;
  }
  if (sys.ioctl(fd, PPCLAIM, nullptr) != 0) {
    why = claim_failure(port, errno);
    sys.close(fd);
    return nullptr;
  }
  std::unique_ptr<PpdevBackend> b(new PpdevBackend(port, fd));
  unsigned int modes = 0;
  if (sys.ioctl(fd, PPGETMODES, &modes) != 0) modes = 0;
  b->pc_registers_ = (modes & PARPORT_MODE_PCSPP) != 0;
  int reverse = 1;
  if ((modes & PARPORT_MODE_TRISTATE) && sys.ioctl(fd, PPDATADIR, &reverse) == 0) {
    b->inputs_ = true;
  } else {
    b->notes_ = "the port cannot switch its data lines to input, so they read back the "
                "latch, not the encoders; choose PS/2, EPP or ECP mode in the firmware setup";
  }
  if (port.irq < 0) {
    std::string line = std::to_string(usual_irq(port.base));
    if (!b->notes_.empty()) b->notes_ += "; ";
    b->notes_ += "parport" + std::to_string(port.number) +
                 " has no IRQ, so interrupt mode counts nothing: give parport_pc one with "
                 "`sudo modprobe parport_pc irq=" + line + "`, or `options parport_pc io=0x" +
                 hex_digits(port.base) + " irq=" + line + "` in /etc/modprobe.d/parport.conf";
  }
  return b;
}

PpdevBackend::~PpdevBackend() {
  if (started_.load()) irq_source_remove(&source_);
  const LptSyscalls& sys = lpt_syscalls();
  if (inputs_) {
    int forward = 0;
    sys.ioctl(fd_, PPDATADIR, &forward);  // as the next driver expects it
  }
  sys.ioctl(fd_, PPRELEASE, nullptr);
  sys.close(fd_);
  if (int err = thread_error_.load())
    std::fprintf(stderr, "port %sh: its interrupts stopped arriving: %s\n",
                 hex_digits(port_.base).c_str(), std::strerror(err));
  uint64_t merged = merged_.load();
  if (merged)
    std::fprintf(stderr, "port %sh: %llu of %llu port interrupts came while the previous "
                 "one was still pending and were merged\n",
                 hex_digits(port_.base).c_str(), (unsigned long long)merged,
                 (unsigned long long)counted_.load());
}

uint8_t PpdevBackend::read_data_lines() {
  unsigned char v = 0xFF;
  lpt_syscalls().ioctl(fd_, PPRDATA, &v);
  return v;
}

void PpdevBackend::write_data(uint8_t latch) {
  unsigned char v = latch;
  lpt_syscalls().ioctl(fd_, PPWDATA, &v);
}

uint8_t PpdevBackend::read_status() {
  unsigned char v = 0xFF;
  lpt_syscalls().ioctl(fd_, PPRSTATUS, &v);
  return v;
}

void PpdevBackend::write_control(uint8_t value) {
  ppdev_frob_struct frob{kControlOutputs, uint8_t(value & kControlOutputs)};
  lpt_syscalls().ioctl(fd_, PPFCONTROL, &frob);
  if (value & kControlIrqEnable) start_interrupts(device_);
}

void PpdevBackend::start_interrupts(LptDevice* device) {
  if (device == nullptr || port_.irq < 0 || started_.exchange(true)) return;
  irq_device_ = device;
  int stale = 0;  // counted before the program wanted interrupts
  lpt_syscalls().ioctl(fd_, PPCLRIRQ, &stale);
  irq_source_add(&source_);
}

int PpdevBackend::Source::wait_fd() const {
  return port->thread_error_.load(std::memory_order_relaxed) ? -1 : lpt_syscalls().irq_fd(port->fd_);
}

// The interrupt thread's look at the port: takes the kernel's count when the
// descriptor is readable, and raises what is owed.
uint64_t PpdevBackend::service() {
  const LptSyscalls& sys = lpt_syscalls();
  if (thread_error_.load(std::memory_order_relaxed)) return IrqSource::kNever;
  int ready = sys.poll_in(fd_, 0);
  if (ready < 0 && errno != EINTR) {
    thread_error_.store(errno);
    return IrqSource::kNever;
  }
  if (ready > 0) {
    int count = 0;
    if (sys.ioctl(fd_, PPCLRIRQ, &count) != 0) {
      thread_error_.store(errno);
      return IrqSource::kNever;
    }
    if (count > 0) {
      counted_.fetch_add(uint64_t(count));
      owed_ += uint64_t(count);
    }
  }
  if (owed_ == 0) return IrqSource::kNever;
  const uint64_t now = monotonic_ns();
  deliver(now);
  return owed_ ? now + kRequestLookNs : IrqSource::kNever;
}

// One IRQ per port interrupt: the 8259 keeps one request per line, so each
// edge is raised only once the previous request has been taken (the
// interrupt thread runs the handler between two looks). Edges that find the
// request still pending after a while are merged, as on the chip, and
// counted.
void PpdevBackend::deliver(uint64_t now) {
  if (!(irq_device_->control() & kControlIrqEnable)) {
    ignored_.fetch_add(owed_);
    note_ignored_edges(owed_);
    owed_ = 0;
    waiting_since_ = 0;
    return;
  }
  if (!pic_requested(irq_device_->irq())) {
    irq_device_->ack_edge(1);
    --owed_;
    waiting_since_ = 0;
    return;
  }
  if (waiting_since_ == 0) waiting_since_ = now;
  if (now - waiting_since_ < kRequestWaitNs) return;
  merged_.fetch_add(owed_);
  irq_device_->ack_edge(unsigned(std::min<uint64_t>(owed_, ~0u)));
  owed_ = 0;
  waiting_since_ = 0;
}

std::string PpdevBackend::interrupt_status() const {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "port_irq=%d\nport_interrupts=%llu\nignored=%llu\nmerged=%llu\n", port_.irq,
                (unsigned long long)counted_.load(), (unsigned long long)ignored_.load(),
                (unsigned long long)merged_.load());
  std::string text = buf;
  if (int err = thread_error_.load()) text += "interrupt_error=" + std::string(std::strerror(err)) + "\n";
  return text;
}

std::string PpdevBackend::status() const {
  auto* self = const_cast<PpdevBackend*>(this);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "backend=ppdev\ndevice=%s\ndata_lines=%s\nlines=0x%02X\nstatus=0x%02X\n"
                "control=0x%02X\nirq=%d\ninterrupts=%llu\n",
                parport_device(port_.number).c_str(), inputs_ ? "inputs" : "latch",
                unsigned(self->read_data_lines()), unsigned(self->read_status()),
                device_ ? unsigned(device_->control()) : 0u, device_ ? device_->irq() : -1,
                device_ ? (unsigned long long)device_->irqs_raised() : 0ull);
  return buf + interrupt_status();
}

}  // namespace pc

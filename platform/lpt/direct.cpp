// The machine's port by its own IN and OUT instructions (x86, where the
// process holds CAP_SYS_RAWIO): ioperm on the three registers only, never
// iopl. The ppdev claim stays held so that no kernel driver touches the
// port meanwhile, and ppdev still counts the port's interrupts.
//
// ioperm grants the calling thread only; a thread inherits the grant of the
// thread that creates it, not of the one that asked later. Threads that
// were already running when the port was opened (the interrupt dispatcher,
// whose handler reads the port) therefore ask for it themselves at their
// first access.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lpt/real.h"
#include "platform/lpt/syscalls.h"

namespace pc {

namespace {

constexpr uint8_t kOwnedBits = kControlIrqEnable | kControlDirection;

// The bases this thread holds a grant for: a fixed table, so that taking a
// grant allocates nothing (a crash handler may be the first to ask).
constexpr int kGrantSlots = 16;  // the parport driver's PARPORT_MAX
struct Grants {
  uint16_t base[kGrantSlots];
  int count;
};
thread_local Grants t_granted{};

bool granted_here(uint16_t base) {
  return std::find(t_granted.base, t_granted.base + t_granted.count, base) !=
         t_granted.base + t_granted.count;
}

void note_granted(uint16_t base) {
  if (!granted_here(base) && t_granted.count < kGrantSlots) t_granted.base[t_granted.count++] = base;
}

void forget_granted(uint16_t base) {
  uint16_t* end = std::remove(t_granted.base, t_granted.base + t_granted.count, base);
  t_granted.count = int(end - t_granted.base);
}

std::string refusal(int err) {
  const LptSyscalls& sys = lpt_syscalls();
  switch (err) {
    case ENOSYS:
      return "direct port access is not available in this kernel";
    case EPERM:
    case EACCES: {
      std::string lockdown;
      // "none [integrity] confidentiality": the bracketed word is in force.
      if (sys.read_file("/sys/kernel/security/lockdown", lockdown) &&
          lockdown.find("[none]") == std::string::npos && lockdown.find('[') != std::string::npos)
        return "kernel lockdown forbids direct port access";
      return "direct port access refused by the kernel";
    }
    default:
      return std::string("direct port access failed: ") + std::strerror(err);
  }
}

}  // namespace

DirectBackend::DirectBackend(std::unique_ptr<PpdevBackend> claim, uint8_t owned)
    : claim_(std::move(claim)), base_(claim_->port().base), owned_(owned) {}

std::unique_ptr<DirectBackend> DirectBackend::open(std::unique_ptr<PpdevBackend>& claim,
                                                   std::string& why) {
  const LptSyscalls& sys = lpt_syscalls();
  uint16_t base = claim->port().base;
  if (!claim->pc_registers()) {
    why = "the port has no PC-style registers for direct access";
    return nullptr;
  }
  if (uint32_t(base) + kLptRegisterCount > 0x10000u) {
    why = "direct port access: the registers run past FFFFh";
    return nullptr;
  }
  if (sys.ioperm(base, kLptRegisterCount, 1) != 0) {
    why = refusal(errno);
    return nullptr;
  }
  note_granted(base);
  // The claim left bit 4 (interrupt enable) and bit 5 (direction) as the
  // port must keep them; every write of ours carries them over.
  uint8_t owned = uint8_t(sys.inb(uint16_t(base + kLptControlOffset)) & kOwnedBits);
  return std::unique_ptr<DirectBackend>(new DirectBackend(std::move(claim), owned));
}

// Other threads keep their grants until they end; the port is released with
// the claim, so no driver of the kernel uses it meanwhile.
DirectBackend::~DirectBackend() {
  lpt_syscalls().ioperm(base_, kLptRegisterCount, 0);
  forget_granted(base_);
}

// False (and nothing accessed: an IN or OUT without the grant would end the
// program) when this thread cannot get the grant.
bool DirectBackend::access_here() {
  if (granted_here(base_)) return true;
  if (lpt_syscalls().ioperm(base_, kLptRegisterCount, 1) != 0) {
    refused_.store(errno);
    return false;
  }
  note_granted(base_);
  return true;
}

uint8_t DirectBackend::read_data_lines() {
  return access_here() ? lpt_syscalls().inb(base_) : 0xFF;
}

void DirectBackend::write_data(uint8_t latch) {
  if (access_here()) lpt_syscalls().outb(base_, latch);
}

uint8_t DirectBackend::read_status() {
  return access_here() ? lpt_syscalls().inb(uint16_t(base_ + kLptStatusOffset)) : 0xFF;
}

void DirectBackend::write_control(uint8_t value) {
  if (access_here())
    lpt_syscalls().outb(uint16_t(base_ + kLptControlOffset),
                        uint8_t(owned_ | (value & kControlOutputs)));
  if (value & kControlIrqEnable) claim_->start_interrupts(device_);
}

// Width 2 reads the data and status registers as one word, as REP INSW does.
bool DirectBackend::read_data_string(void* dst, size_t count, int width) {
  if (!data_lines_are_inputs() || !access_here()) return false;  // the device loops
  if (width == 1)
    lpt_syscalls().insb(base_, dst, count);
  else if (width == 2)
    lpt_syscalls().insw(base_, dst, count);
  else
    return false;
  return true;
}

std::string DirectBackend::status() const {
  auto* self = const_cast<DirectBackend*>(this);
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "backend=direct\ndevice=%s\ndata_lines=%s\nlines=0x%02X\nstatus=0x%02X\n"
                "control=0x%02X\nirq=%d\ninterrupts=%llu\n",
                parport_device(claim_->port().number).c_str(),
                data_lines_are_inputs() ? "inputs" : "latch", unsigned(self->read_data_lines()),
                unsigned(self->read_status()), device_ ? unsigned(device_->control()) : 0u,
                device_ ? device_->irq() : -1,
                device_ ? (unsigned long long)device_->irqs_raised() : 0ull);
  std::string text = buf + claim_->interrupt_status();
  if (int err = refused_.load()) text += "direct_error=" + std::string(std::strerror(err)) + "\n";
  return text;
}

}  // namespace pc

// The machine's port by its own IN and OUT instructions (x86, where the
// process holds CAP_SYS_RAWIO): ioperm on the three registers only, never
// iopl. The ppdev claim stays held so that no kernel driver touches the
// port meanwhile, and ppdev still counts the port's interrupts.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lpt/real.h"
#include "platform/lpt/syscalls.h"

namespace pc {

namespace {

constexpr uint8_t kOwnedBits = kControlIrqEnable | kControlDirection;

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
  // The claim left bit 4 (interrupt enable) and bit 5 (direction) as the
  // port must keep them; every write of ours carries them over.
  uint8_t owned = uint8_t(sys.inb(uint16_t(base + kLptControlOffset)) & kOwnedBits);
  return std::unique_ptr<DirectBackend>(new DirectBackend(std::move(claim), owned));
}

DirectBackend::~DirectBackend() { lpt_syscalls().ioperm(base_, kLptRegisterCount, 0); }

uint8_t DirectBackend::read_data_lines() { return lpt_syscalls().inb(base_); }

void DirectBackend::write_data(uint8_t latch) { lpt_syscalls().outb(base_, latch); }

uint8_t DirectBackend::read_status() {
  return lpt_syscalls().inb(uint16_t(base_ + kLptStatusOffset));
}

void DirectBackend::write_control(uint8_t value) {
  lpt_syscalls().outb(uint16_t(base_ + kLptControlOffset),
                      uint8_t(owned_ | (value & kControlOutputs)));
  if (value & kControlIrqEnable) claim_->start_interrupts(device_);
}

// Width 2 reads the data and status registers as one word, as REP INSW does.
bool DirectBackend::read_data_string(void* dst, size_t count, int width) {
  if (!data_lines_are_inputs()) return false;  // the device gives the latch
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
  return buf + claim_->interrupt_status();
}

}  // namespace pc

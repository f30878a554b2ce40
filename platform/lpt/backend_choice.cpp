// The one place a port's backend is chosen: direct where this process
// already holds CAP_SYS_RAWIO on x86 (with the ppdev claim kept and ppdev
// serving interrupts), else ppdev, else the simulation, with the reason in
// words.
#include "platform/lpt/backend_choice.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/lpt/real.h"
#include "platform/lpt/sim.h"
#include "platform/lpt/syscalls.h"

namespace pc {

namespace {

// The 8259 lines the programs can use.
constexpr int kIrq5 = 5;
constexpr int kIrq7 = 7;

// A simulated port that tells `encsim status` why the machine's own port
// was not used.
class SimulatedInstead : public SimBackend {
 public:
  explicit SimulatedInstead(std::string why) : why_(std::move(why)) {}
  std::string status() const override { return SimBackend::status() + "why=" + why_ + "\n"; }

 private:
  std::string why_;
};

void add_note(std::string& why, const std::string& note) {
  if (note.empty()) return;
  if (!why.empty()) why += "; ";
  why += note;
}

// The line the port's interrupts are raised on: its own where the machine
// wired it to 5 or 7, else the address's usual line.
int irq_line(const Parport& port, int usual, std::string& why) {
  if (port.irq == kIrq5 || port.irq == kIrq7) return port.irq;
  if (port.irq >= 0)
    add_note(why, "its interrupt (IRQ " + std::to_string(port.irq) + ") is raised as IRQ " +
                      std::to_string(usual));
  return usual;
}

}  // namespace

std::unique_ptr<LptBackend> open_real_backend(uint16_t base, int& irq, std::string& why) {
  why.clear();
  std::vector<Parport> ports;
  if (!find_parports(ports)) {
    why = "no parport modules loaded: sudo modprobe parport_pc ppdev";
    return nullptr;
  }
  const Parport* found = nullptr;
  for (const Parport& p : ports)
    if (p.base == base) found = &p;
  if (!found) {
    why = "the machine has no parallel port at " + port_name(base);
    return nullptr;
  }
  std::unique_ptr<PpdevBackend> claim = PpdevBackend::open(*found, why);
  if (!claim) return nullptr;

  std::string notes = parport_device(found->number);
  irq = irq_line(*found, irq, notes);
  const LptSyscalls& sys = lpt_syscalls();
  std::unique_ptr<LptBackend> backend;
  if (sys.has_raw_io()) {
    std::string refused;
    std::unique_ptr<DirectBackend> direct = DirectBackend::open(claim, refused);
    if (direct) {
      add_note(notes, direct->notes());
      why = notes;
      return direct;
    }
    add_note(notes, refused + ", so ppdev serves it");
  } else {
    add_note(notes, "direct access needs CAP_SYS_RAWIO");
  }
  add_note(notes, claim->notes());
  why = notes;
  return claim;
}

std::unique_ptr<LptBackend> open_real_backend(uint16_t base, std::string& why) {
  int irq = usual_irq(base);
  return open_real_backend(base, irq, why);
}

std::unique_ptr<LptBackend> choose_backend(uint16_t base, bool real, int& irq, std::string& why) {
  if (real) {
    std::unique_ptr<LptBackend> backend = open_real_backend(base, irq, why);
    if (backend) return backend;
  } else {
    why = "real ports not looked for";
  }
  return std::make_unique<SimulatedInstead>(why);
}

std::vector<uint16_t> real_port_bases() {
  std::vector<Parport> ports;
  std::vector<uint16_t> bases;
  if (find_parports(ports))
    for (const Parport& p : ports) bases.push_back(p.base);
  return bases;
}

}  // namespace pc

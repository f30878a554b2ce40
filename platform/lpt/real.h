// The machine's own parallel ports: where they are (/proc/sys/dev/parport),
// the ppdev backend (/dev/parportN, claimed exclusively, interrupts read
// with poll and PPCLRIRQ) and the direct backend (ioperm on the port's three
// registers, the ppdev claim kept and ppdev still serving interrupts).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/irq_source.h"
#include "platform/pc/lpt.h"

namespace pc {

// Which of them serves a port is chosen in backend_choice.h.

// --- finding (parport_find.cpp) ---

struct Parport {
  int number = -1;   // parportN, /dev/parportN
  uint16_t base = 0;
  int irq = -1;      // -1: the port has no IRQ
};
// The first number of a base-addr file ("888\t1912\n"): decimal, 1 to FFFFh.
bool parse_base_addr(const std::string& text, uint16_t& base);
// An irq file: a decimal number, -1 for none.
bool parse_irq(const std::string& text, int& irq);
// The machine's ports; false when the parport modules are not loaded.
bool find_parports(std::vector<Parport>& ports);
std::string parport_device(int number);  // "/dev/parportN"
// Who keeps a program off parportN, from the driver's devices list: "lp"
// where lp is registered on it, else the device claiming it ("ppdev1"),
// else "".
std::string parport_holder(int number);

// --- ppdev (ppdev.cpp) ---

class PpdevBackend : public LptBackend {
 public:
  // Opens /dev/parportN, registers exclusively and claims the port, and
  // puts the data lines into input where the port can tri-state them.
  // nullptr with `why` on failure.
  static std::unique_ptr<PpdevBackend> open(const Parport& port, std::string& why);
  ~PpdevBackend() override;

  const char* kind() const override { return "ppdev"; }
  uint8_t read_data_lines() override;
  bool data_lines_are_inputs() const override { return inputs_; }
  void write_data(uint8_t latch) override;
  uint8_t read_status() override;
  void write_control(uint8_t value) override;
  std::string status() const override;

  const Parport& port() const { return port_; }
  // The port has the PC's registers at its base (PPGETMODES: PCSPP).
  bool pc_registers() const { return pc_registers_; }
  // A note for the start-up notice: lines that cannot be inputs, no IRQ.
  const std::string& notes() const { return notes_; }
  // Puts the port on the interrupt thread for `device` once (the first time
  // the program enables the port's interrupt): from then on that thread
  // raises one IRQ per port interrupt the kernel counted.
  void start_interrupts(LptDevice* device);
  // Interrupt counts for status lines.
  std::string interrupt_status() const;

 private:
  PpdevBackend(const Parport& port, int fd);
  uint64_t service();
  void deliver(uint64_t now);
  struct Source : IrqSource {
    PpdevBackend* port;
    explicit Source(PpdevBackend* p) : port(p) {}
    uint64_t service() override { return port->service(); }
    int wait_fd() const override;
  };

  Parport port_;
  int fd_;
  bool inputs_ = false;
  bool pc_registers_ = false;
  std::string notes_;
  LptDevice* irq_device_ = nullptr;
  Source source_{this};
  std::atomic<bool> started_{false};
  // The interrupt thread's own state: interrupts counted by the kernel and
  // not yet raised, and since when the first of them waits for the
  // previous request to be taken.
  uint64_t owed_ = 0;
  uint64_t waiting_since_ = 0;
  std::atomic<uint64_t> counted_{0};   // interrupts the kernel counted
  std::atomic<uint64_t> ignored_{0};   // while the program had bit 4 clear
  std::atomic<uint64_t> merged_{0};    // raised into a request still pending
  std::atomic<int> thread_error_{0};   // errno that ended the port's interrupts
};

// --- direct (direct.cpp) ---

class DirectBackend : public LptBackend {
 public:
  // ioperm on exactly base .. base + 2; the claim is kept for as long as
  // this backend lives. nullptr with `why` when the kernel refuses.
  static std::unique_ptr<DirectBackend> open(std::unique_ptr<PpdevBackend>& claim,
                                             std::string& why);
  ~DirectBackend() override;

  const char* kind() const override { return "direct"; }
  uint8_t read_data_lines() override;
  bool data_lines_are_inputs() const override { return claim_->data_lines_are_inputs(); }
  void write_data(uint8_t latch) override;
  uint8_t read_status() override;
  void write_control(uint8_t value) override;
  bool read_data_string(void* dst, size_t count, int width) override;
  std::string status() const override;
  const std::string& notes() const { return claim_->notes(); }

 private:
  DirectBackend(std::unique_ptr<PpdevBackend> claim, uint8_t owned);
  // The calling thread's ioperm grant, asked for at its first access.
  bool access_here();

  std::unique_ptr<PpdevBackend> claim_;
  uint16_t base_;
  uint8_t owned_;  // control bits 4-5 as the kernel left them (irq, direction)
  std::atomic<int> refused_{0};  // errno of a thread's refused grant
};

}  // namespace pc

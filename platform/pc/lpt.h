// A standard parallel port: the three registers at its base address, split
// from whatever is plugged into its connector (the backend), which drives the
// input lines and reports edges at nAck.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

// The registers' offsets from the base address.
constexpr uint16_t kLptDataOffset = 0;
constexpr uint16_t kLptStatusOffset = 1;
constexpr uint16_t kLptControlOffset = 2;
constexpr uint16_t kLptRegisterCount = 3;

// Status register bits (base + 1). Bits 3-7 come from the connector.
constexpr uint8_t kStatusAck = 0x40;  // nAck pin level
// Control register bits (base + 2).
constexpr uint8_t kControlStrobe = 0x01;  // inverted at the nStrobe pin
constexpr uint8_t kControlOutputs = 0x0F;
constexpr uint8_t kControlIrqEnable = 0x10;
constexpr uint8_t kControlDirection = 0x20;  // 1: data lines are inputs

class LptDevice;

// A port's base address as messages name it: "378h".
std::string port_name(uint16_t base);

// The PC's three parallel-port addresses and the IRQ lines they use.
struct StandardPort {
  uint16_t base;
  int irq;
};
inline constexpr StandardPort kStandardPorts[] = {{0x378, 7}, {0x278, 5}, {0x3BC, 7}};

constexpr bool is_standard_port(uint16_t base) {
  for (const StandardPort& sp : kStandardPorts)
    if (sp.base == base) return true;
  return false;
}
// The line a port at `base` is wired to on the PC: its standard address's,
// else IRQ 7 as at 378h.
constexpr int usual_irq(uint16_t base) {
  for (const StandardPort& sp : kStandardPorts)
    if (sp.base == base) return sp.irq;
  return kStandardPorts[0].irq;
}

// What sits on the connector: a simulation, or the machine's own port.
class LptBackend {
 public:
  virtual ~LptBackend() = default;
  virtual const char* kind() const = 0;  // "sim", "ppdev", "direct"
  // The device this backend is attached to (for raising nAck edges).
  void attach(LptDevice* device) {
    device_ = device;
    attached();
  }
  // Data lines 0-7 as seen on the connector.
  virtual uint8_t read_data_lines() = 0;
  // True when the data lines are inputs (reads give the connector's lines);
  // false when reads give back the output latch.
  virtual bool data_lines_are_inputs() const = 0;
  virtual void write_data(uint8_t latch) = 0;
  // Status bits 3-7 (bit 6 = nAck level); bits 0-2 are ignored.
  virtual uint8_t read_status() = 0;
  // The whole control register as the program wrote it; the backend decides
  // which bits reach the pins (bits 0-3) and owns bits 4-5.
  virtual void write_control(uint8_t value) = 0;
  // Repeated reads of the data register for string input; may be the
  // machine's own REP INSB/INSW where the backend has real port access.
  virtual bool read_data_string(void* dst, size_t count, int width) {
    (void)dst; (void)count; (void)width;
    return false;  // the device loops instead
  }
  // Free text for `encsim status` and the start-up notice: key=value lines.
  virtual std::string status() const { return {}; }
  // Called once the backend has its device, before any access.
  virtual void attached() {}
  // Called at the start of every register access when bus_timed() holds;
  // returns when the access has taken the port's bus time. The device then
  // samples the lines, so a read sees them as they are at its end.
  virtual void bus_cycle() {}
  bool bus_timed() const { return bus_timed_.load(std::memory_order_relaxed); }
  // Stops the backend's interrupt sources for good; called before the
  // device it is attached to goes.
  virtual void shutdown() {}

  // A backend whose data lines are always inputs, and which keeps its lines
  // in one word while they rest, may publish that word before its device is
  // made: bit 63 set means the low byte is the lines now; clear means ask
  // read_data_lines(). A data read at rest then costs one load.
  static constexpr uint64_t kLinesAtRest = 1ull << 63;
  const std::atomic<uint64_t>* resting_lines() const { return resting_lines_; }

 protected:
  LptDevice* device_ = nullptr;
  const std::atomic<uint64_t>* resting_lines_ = nullptr;
  std::atomic<bool> bus_timed_{false};
};

class LptDevice {
 public:
  LptDevice(uint16_t base, int irq, std::unique_ptr<LptBackend> backend);
  ~LptDevice();
  LptDevice(const LptDevice&) = delete;
  LptDevice& operator=(const LptDevice&) = delete;

  uint16_t base() const { return base_; }
  int irq() const;
  void set_irq(int irq);
  LptBackend& backend() { return *backend_; }
  uint8_t control() const;  // the control register as last written
  uint8_t latch() const;    // the data output latch

  // Called by the backend on a rising edge at nAck (count edges at once, as
  // a real port's interrupt counter may report several; the first fell at
  // `first_ns` on the board's clock, 0 for now): raises the port's IRQ once
  // per edge while control bit 4 is set, and counts them as ignored else.
  void ack_edge(unsigned count = 1, uint64_t first_ns = 0);
  uint64_t irqs_raised() const;

  // Register access (the bus calls these).
  uint8_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);

 private:
  struct State;
  uint16_t base_;
  std::unique_ptr<LptBackend> backend_;
  std::unique_ptr<State> state_;
  const std::atomic<uint64_t>* resting_lines_;  // the backend's, or nullptr
};

}  // namespace pc

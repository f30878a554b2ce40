// A standard parallel port's three registers. The registers live here; the
// connector (the backend) drives the input lines and reports nAck edges.
//
// Read-back choices, as most standard ports behave:
// - status bits 0-2 are not driven and read as 1;
// - control bits 6-7 are not implemented and read as 1; bits 0-5 read back
//   as last written.
#include "platform/pc/lpt.h"


#include <atomic>
#include <cstdio>

#include "platform/pc/board_internal.h"
#include "platform/pc/irq_source.h"
#include "platform/pc/pic.h"

namespace pc {

namespace {
constexpr uint8_t kStatusUndriven = 0x07;
constexpr uint8_t kControlUnimplemented = 0xC0;
}  // namespace

struct LptDevice::State {
  std::atomic<int> irq;
  std::atomic<uint8_t> control{0};
  std::atomic<uint8_t> latch{0};
  std::atomic<uint64_t> raised{0};
};

namespace {

uint8_t lpt_read(void* ctx, uint16_t port) { return static_cast<LptDevice*>(ctx)->read(port); }

void lpt_write(void* ctx, uint16_t port, uint8_t value) {
  static_cast<LptDevice*>(ctx)->write(port, value);
}

void lpt_read_string(void* ctx, uint16_t port, void* dst, size_t count, int width) {
  auto* dev = static_cast<LptDevice*>(ctx);
  if (port == dev->base() && dev->backend().read_data_string(dst, count, width)) return;
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < count; ++i) {
    out[i * width] = dev->read(port);
    if (width == 2) out[i * 2 + 1] = dev->read(uint16_t(port + 1));
  }
}

}  // namespace

std::string port_name(uint16_t base) {
  char text[8];
  std::snprintf(text, sizeof text, "%Xh", unsigned(base));
  return text;
}

LptDevice::LptDevice(uint16_t base, int irq, std::unique_ptr<LptBackend> backend)
    : base_(base),
      backend_(std::move(backend)),
      state_(std::make_unique<State>()),
      resting_lines_(backend_->resting_lines()) {
  state_->irq.store(irq, std::memory_order_relaxed);
  backend_->attach(this);
  PortHandler h;
  h.read = lpt_read;
  h.write = lpt_write;
  h.read_string = lpt_read_string;
  h.ctx = this;
  bus_map(base_, kLptRegisterCount, h);
}

LptDevice::~LptDevice() {
  bus_unmap_ctx(base_, kLptRegisterCount, this);
  // The backend goes first: its threads may still report nAck edges to this
  // device until its destructor has stopped them.
  backend_.reset();
}

int LptDevice::irq() const { return state_->irq.load(std::memory_order_relaxed); }
void LptDevice::set_irq(int irq) { state_->irq.store(irq, std::memory_order_relaxed); }
uint8_t LptDevice::control() const { return state_->control.load(std::memory_order_relaxed); }
uint8_t LptDevice::latch() const { return state_->latch.load(std::memory_order_relaxed); }
uint64_t LptDevice::irqs_raised() const { return state_->raised.load(std::memory_order_relaxed); }

void LptDevice::ack_edge(unsigned count, uint64_t first_ns) {
  if (count == 0) return;
  if (!(control() & kControlIrqEnable)) {
    note_ignored_edges(count);
    return;
  }
  state_->raised.fetch_add(count, std::memory_order_relaxed);
  note_port_edges();
  pic_raise_edges(irq(), count, first_ns);
}

uint8_t LptDevice::read(uint16_t port) {
  if (backend_->bus_timed()) backend_->bus_cycle();
  switch (uint16_t(port - base_)) {
    case kLptDataOffset:
      if (resting_lines_ != nullptr) {
        const uint64_t lines = resting_lines_->load(std::memory_order_acquire);
        if (lines & LptBackend::kLinesAtRest) return uint8_t(lines);
      }
      return backend_->data_lines_are_inputs() ? backend_->read_data_lines() : latch();
    case kLptStatusOffset:
      return uint8_t((backend_->read_status() & 0xF8) | kStatusUndriven);
    case kLptControlOffset:
      return uint8_t(control() | kControlUnimplemented);
    default:
      return 0xFF;
  }
}

void LptDevice::write(uint16_t port, uint8_t value) {
  if (backend_->bus_timed()) backend_->bus_cycle();
  switch (uint16_t(port - base_)) {
    case kLptDataOffset:
      state_->latch.store(value, std::memory_order_relaxed);
      backend_->write_data(value);
      break;
    case kLptControlOffset:
      state_->control.store(value, std::memory_order_relaxed);
      backend_->write_control(value);
      break;
    default:
      break;  // the status register is read-only
  }
}

}  // namespace pc

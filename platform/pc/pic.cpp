// The 8259 interrupt controller at 20h/21h: IRR, ISR and the mask register
// (IMR), each one atomic byte, so that devices raise lines from their own
// threads without a lock. Edge triggered, fully nested: line 0 has the
// highest priority; a line is held while it or a higher-priority line is in
// service.
#include "platform/pc/pic.h"

#include <atomic>

#include "platform/pc/board_internal.h"
#include "platform/pc/clock.h"
#include "platform/pc/pit.h"

namespace pc {

namespace {

// Command port (20h) bytes. Bit 4 set: ICW1. Otherwise bit 3 tells OCW3 (1)
// from OCW2 (0).
constexpr uint8_t kIcw1 = 0x10;
constexpr uint8_t kIcw1NeedIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;
constexpr uint8_t kOcw3 = 0x08;
constexpr uint8_t kOcw3ReadRegister = 0x02;  // with bit 0: 0 = IRR, 1 = ISR
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2Eoi = 0x20;       // non-specific EOI (with rotate: A0h)
constexpr uint8_t kOcw2Specific = 0x40;  // SL: the level is in bits 0-2

std::atomic<uint8_t> g_irr{0};
std::atomic<uint8_t> g_isr{0};
std::atomic<uint8_t> g_imr{kPicMaskAtStart};
std::atomic<bool> g_read_isr{false};
// Initialisation words still expected at 21h after an ICW1 (ICW2-ICW4).
std::atomic<int> g_icw_expected{0};
std::atomic<uint64_t> g_raised[8];
std::atomic<uint64_t> g_merged[8];
std::atomic<uint64_t> g_edge_ns[8];  // the first edge behind a pending request

// End of interrupt for one level, or for the highest-priority level in
// service when level < 0.
void end_of_interrupt(int level) {
  uint8_t isr = g_isr.load(std::memory_order_acquire);
  uint8_t cleared;
  do {
    if (level >= 0) {
      cleared = uint8_t(isr & ~(1u << level));
    } else {
      if (isr == 0) return;
      cleared = uint8_t(isr & (isr - 1));  // lowest set bit = highest priority
    }
  } while (!g_isr.compare_exchange_weak(isr, cleared, std::memory_order_acq_rel));
  delivery_wake();
}

void write_command(uint8_t value) {
  if (value & kIcw1) {
    // Initialisation: mask cleared, nothing in service, IRR selected; the
    // vector base of ICW2 is not used (IRQ n stays interrupt 8 + n).
    g_isr.store(0, std::memory_order_release);
    g_imr.store(0, std::memory_order_release);
    g_read_isr.store(false, std::memory_order_relaxed);
    g_icw_expected.store((value & kIcw1Single) ? 1 : 2, std::memory_order_relaxed);
    if (value & kIcw1NeedIcw4) g_icw_expected.fetch_add(1, std::memory_order_relaxed);
    delivery_wake();
    return;
  }
  if (value & kOcw3) {
    if (value & kOcw3ReadRegister)
      g_read_isr.store(value & kOcw3ReadIsr, std::memory_order_relaxed);
    return;  // poll and special mask mode are not modelled
  }
  if (value & kOcw2Eoi) end_of_interrupt((value & kOcw2Specific) ? (value & 7) : -1);
  // Priority rotation and set-priority commands are not modelled.
}

void write_data(uint8_t value) {
  int expected = g_icw_expected.load(std::memory_order_relaxed);
  if (expected > 0) {
    g_icw_expected.store(expected - 1, std::memory_order_relaxed);
    return;  // ICW2, ICW3, ICW4
  }
  g_imr.store(value, std::memory_order_release);
  delivery_wake();
}

uint8_t pic_read(void*, uint16_t port) {
  if (port == kPicData) return g_imr.load(std::memory_order_acquire);
  if (g_read_isr.load(std::memory_order_relaxed)) return g_isr.load(std::memory_order_acquire);
  pit_update();
  return g_irr.load(std::memory_order_acquire);
}

void pic_write(void*, uint16_t port, uint8_t value) {
  if (port == kPicData)
    write_data(value);
  else
    write_command(value);
}

}  // namespace

void pic_attach_bus() {
  PortHandler h;
  h.read = pic_read;
  h.write = pic_write;
  bus_map(kPicCommand, 2, h);
}

void pic_raise_edges(int irq, uint64_t count, uint64_t first_ns) {
  if (irq < 0 || irq > 7 || count == 0) return;
  uint8_t bit = uint8_t(1u << irq);
  if (!(g_irr.load(std::memory_order_relaxed) & bit))
    g_edge_ns[irq].store(first_ns ? first_ns : monotonic_ns(), std::memory_order_relaxed);
  uint8_t old = g_irr.fetch_or(bit, std::memory_order_acq_rel);
  g_raised[irq].fetch_add(count, std::memory_order_relaxed);
  uint64_t merged = (old & bit) ? count : count - 1;
  if (merged) g_merged[irq].fetch_add(merged, std::memory_order_relaxed);
  if (!(g_imr.load(std::memory_order_relaxed) & bit)) delivery_wake();
}

void pic_raise(int irq) { pic_raise_edges(irq, 1); }

uint64_t pic_raised(int irq) {
  return (irq < 0 || irq > 7) ? 0 : g_raised[irq].load(std::memory_order_relaxed);
}

uint64_t pic_merged(int irq) {
  return (irq < 0 || irq > 7) ? 0 : g_merged[irq].load(std::memory_order_relaxed);
}

int pic_next_irq() {
  pit_update();
  unsigned ready = g_irr.load(std::memory_order_acquire) & ~g_imr.load(std::memory_order_acquire) & 0xFFu;
  if (ready == 0) return -1;
  int irq = __builtin_ctz(ready);
  unsigned isr = g_isr.load(std::memory_order_acquire);
  // Held while this level or a higher-priority one (lower number) is in service.
  if (isr & ((2u << irq) - 1)) return -1;
  return irq;
}

void pic_acknowledge(int irq) {
  uint8_t bit = uint8_t(1u << irq);
  g_irr.fetch_and(uint8_t(~bit), std::memory_order_acq_rel);
  g_isr.fetch_or(bit, std::memory_order_acq_rel);
}

bool pic_masked(int irq) { return (g_imr.load(std::memory_order_acquire) >> irq) & 1u; }

uint64_t pic_take_edge_time(int irq) { return g_edge_ns[irq].exchange(0, std::memory_order_relaxed); }

bool pic_requested(int irq) {
  if (irq < 0 || irq > 7) return false;
  return (g_irr.load(std::memory_order_acquire) >> irq) & 1u;
}

void pic_reset() {
  g_irr.store(0);
  g_isr.store(0);
  g_imr.store(kPicMaskAtStart);
  g_read_isr.store(false);
  g_icw_expected.store(0);
  for (int i = 0; i < 8; ++i) {
    g_raised[i].store(0);
    g_merged[i].store(0);
    g_edge_ns[i].store(0);
  }
}

}  // namespace pc

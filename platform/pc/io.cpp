// Port I/O: every access goes through the bus table. The fast path is one
// atomic load of the handler entry and one indirect call; the tap, when set,
// turns every access into a slow path that runs under one lock so that the
// recorded order is the order of the accesses.
#include "platform/pc/io.h"

#include <mutex>

#include "platform/pc/board_internal.h"

namespace pc {

namespace {

std::recursive_mutex g_tap_mutex;  // a device's read may itself do port I/O
BusTap g_tap = nullptr;
void* g_tap_ctx = nullptr;

inline const PortHandler* entry(uint16_t port) {
  return g_bus_table[port].load(std::memory_order_acquire);
}

inline uint8_t raw_read(uint16_t port) {
  const PortHandler* h = entry(port);
  if (h == nullptr) return bus_unmapped_read(port);
  return h->read ? h->read(h->ctx, port) : uint8_t(0xFF);
}

inline void raw_write(uint16_t port, uint8_t value) {
  const PortHandler* h = entry(port);
  if (h == nullptr) {
    bus_ensure_board();
    h = entry(port);
  }
  if (h && h->write) h->write(h->ctx, port, value);
}

void report(uint16_t port, bool write, uint8_t width, uint16_t value) {
  if (g_tap) g_tap(g_tap_ctx, BusAccess{port, write, width, value});
}

// Repeated input without the tap. Uses the device's string path when one
// device covers every address of a unit.
void raw_string(uint16_t port, void* dst, size_t count, int width) {
  const PortHandler* h = entry(port);
  if (h == nullptr) {
    bus_ensure_board();
    h = entry(port);
  }
  bool one_device = width == 1 || entry(uint16_t(port + 1)) == h;
  if (h && h->read_string && one_device) {
    h->read_string(h->ctx, port, dst, count, width);
    return;
  }
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t i = 0; i < count; ++i) {
    out[i * width] = raw_read(port);
    if (width == 2) out[i * 2 + 1] = raw_read(uint16_t(port + 1));
  }
}

void string_input(uint16_t port, void* dst, size_t count, int width) {
  if (count == 0) return;
  if (!g_bus_tap_on.load(std::memory_order_relaxed)) {
    raw_string(port, dst, count, width);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(g_tap_mutex);
  raw_string(port, dst, count, width);
  const auto* in = static_cast<const uint8_t*>(dst);
  for (size_t i = 0; i < count; ++i) {
    uint16_t v = in[i * width];
    if (width == 2) v = uint16_t(v | in[i * 2 + 1] << 8);
    report(port, false, uint8_t(width), v);
  }
}

}  // namespace

uint8_t in_byte(uint16_t port) {
  if (!g_bus_tap_on.load(std::memory_order_relaxed)) return raw_read(port);
  std::lock_guard<std::recursive_mutex> lock(g_tap_mutex);
  uint8_t v = raw_read(port);
  report(port, false, 1, v);
  return v;
}

void out_byte(uint16_t port, uint8_t value) {
  if (!g_bus_tap_on.load(std::memory_order_relaxed)) {
    raw_write(port, value);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(g_tap_mutex);
  report(port, true, 1, value);
  raw_write(port, value);
}

uint16_t in_word(uint16_t port) {
  if (!g_bus_tap_on.load(std::memory_order_relaxed))
    return uint16_t(raw_read(port) | raw_read(uint16_t(port + 1)) << 8);
  std::lock_guard<std::recursive_mutex> lock(g_tap_mutex);
  uint16_t v = uint16_t(raw_read(port) | raw_read(uint16_t(port + 1)) << 8);
  report(port, false, 2, v);
  return v;
}

void in_bytes(uint16_t port, void* dst, size_t count) { string_input(port, dst, count, 1); }
void in_words(uint16_t port, void* dst, size_t count) { string_input(port, dst, count, 2); }

void io_delay() {
  // The emulated chips need no recovery time; keep the three jumps' worth of
  // instructions so the delay still costs what it costs on the machine.
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("jmp 1f\n1: jmp 2f\n2: jmp 3f\n3:" ::: "memory");
#else
  asm volatile("" ::: "memory");
#endif
}

void bus_set_tap(BusTap tap, void* ctx) {
  std::lock_guard<std::recursive_mutex> lock(g_tap_mutex);
  g_tap = tap;
  g_tap_ctx = ctx;
  g_bus_tap_on.store(tap != nullptr, std::memory_order_relaxed);
}

}  // namespace pc

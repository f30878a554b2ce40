// The I/O bus: a flat table from port address to the device that claims it.
// An address with no device reads 0xFF and ignores writes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

struct PortHandler {
  uint8_t (*read)(void* ctx, uint16_t port) = nullptr;
  void (*write)(void* ctx, uint16_t port, uint8_t value) = nullptr;
  // Optional fast path for repeated string input (width 1 or 2 bytes);
  // when null the bus loops over `read`.
  void (*read_string)(void* ctx, uint16_t port, void* dst, size_t count, int width) = nullptr;
  void* ctx = nullptr;
};

// Claims [first, first + count) for a device, replacing any earlier claim.
void bus_map(uint16_t first, uint16_t count, const PortHandler& handler);
void bus_unmap(uint16_t first, uint16_t count);
// Removes every device (tests).
void bus_reset();

// Every access, in order, while a tap is set. Word reads are reported once
// with width 2; a string input reports each unit it reads.
struct BusAccess {
  uint16_t port;
  bool write;
  uint8_t width;    // 1 or 2
  uint16_t value;
};
using BusTap = void (*)(void* ctx, const BusAccess& access);
void bus_set_tap(BusTap tap, void* ctx);  // nullptr removes the tap

}  // namespace pc

// The I/O bus: a flat table of 65536 handler pointers, one per port address.
// Reads load one pointer and make one indirect call; mapping publishes a new
// immutable handler entry with a release store, so a map or unmap may run
// while other threads read.
#include "platform/pc/bus.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/pc/board_internal.h"

namespace pc {

std::atomic<const PortHandler*> g_bus_table[65536];
std::atomic<bool> g_bus_tap_on{false};

namespace {

std::mutex g_map_mutex;  // serialises map, unmap, reset
std::atomic<bool> g_board_ready{false};
// Set on the thread that maps the board while it holds g_map_mutex.
thread_local bool g_board_mapping = false;

// Every entry ever published stays alive for the life of the process: a
// reader on another thread may still hold it. Held through a pointer that is
// never destroyed, so late readers during exit stay safe too.
std::vector<std::unique_ptr<PortHandler>>& entries() {
  static auto* list = new std::vector<std::unique_ptr<PortHandler>>;
  return *list;
}

void map_locked(uint16_t first, uint16_t count, const PortHandler& handler) {
  entries().push_back(std::make_unique<PortHandler>(handler));
  const PortHandler* entry = entries().back().get();
  for (uint32_t i = 0; i < count && first + i < 65536u; ++i)
    g_bus_table[first + i].store(entry, std::memory_order_release);
}

void unmap_locked(uint16_t first, uint16_t count, void* ctx, bool any) {
  for (uint32_t i = 0; i < count && first + i < 65536u; ++i) {
    auto& slot = g_bus_table[first + i];
    const PortHandler* h = slot.load(std::memory_order_relaxed);
    if (h && (any || h->ctx == ctx)) slot.store(nullptr, std::memory_order_release);
  }
}

// The interrupt controller and the timer are part of the board: they are on
// the bus before anything else, and again after a reset.
void map_board_locked() {
  g_board_mapping = true;
  pic_attach_bus();
  pit_attach_bus();
  g_board_mapping = false;
  g_board_ready.store(true, std::memory_order_release);
}

}  // namespace

void bus_ensure_board() {
  if (g_board_ready.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_map_mutex);
  if (!g_board_ready.load(std::memory_order_relaxed)) map_board_locked();
}

uint8_t bus_unmapped_read(uint16_t port) {
  if (!g_board_ready.load(std::memory_order_acquire)) {
    bus_ensure_board();
    const PortHandler* h = g_bus_table[port].load(std::memory_order_acquire);
    if (h && h->read) return h->read(h->ctx, port);
  }
  return 0xFF;
}

void bus_map(uint16_t first, uint16_t count, const PortHandler& handler) {
  // The board's chips map themselves through here while the lock is held.
  if (g_board_mapping) {
    map_locked(first, count, handler);
    return;
  }
  bus_ensure_board();
  std::lock_guard<std::mutex> lock(g_map_mutex);
  map_locked(first, count, handler);
}

void bus_unmap(uint16_t first, uint16_t count) {
  bus_ensure_board();
  std::lock_guard<std::mutex> lock(g_map_mutex);
  unmap_locked(first, count, nullptr, true);
}

void bus_unmap_ctx(uint16_t first, uint16_t count, void* ctx) {
  std::lock_guard<std::mutex> lock(g_map_mutex);
  unmap_locked(first, count, ctx, false);
}

void bus_reset() {
  std::lock_guard<std::mutex> lock(g_map_mutex);
  unmap_locked(0, 0xFFFF, nullptr, true);
  unmap_locked(0xFFFF, 1, nullptr, true);
  map_board_locked();
}

}  // namespace pc

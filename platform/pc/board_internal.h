// How the chips of the board reach one another; private to platform/pc and
// cpu.cpp.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/pc/bus.h"

namespace pc {

// --- bus ---
// One slot per port address; nullptr means no device. Entries are never
// freed, so a reader that loaded one may keep using it while another thread
// remaps the address.
extern std::atomic<const PortHandler*> g_bus_table[65536];
extern std::atomic<bool> g_bus_tap_on;
// Unmapped-address slow path: maps the board's own chips on first use.
uint8_t bus_unmapped_read(uint16_t port);
void bus_ensure_board();
// Removes the claims in the range that belong to `ctx` only (a device that
// goes away must not take a newer device's claim with it).
void bus_unmap_ctx(uint16_t first, uint16_t count, void* ctx);

// --- 8259 ---
void pic_attach_bus();
// `count` edges on one line at once (merged on the chip).
void pic_raise_edges(int irq, uint64_t count);
// The line the chip would hand to the processor now, or -1: requested, not
// masked, and no request of the same or higher priority in service.
int pic_next_irq();
// The processor's acknowledge: the request moves from IRR to ISR.
void pic_acknowledge(int irq);
// Whether a request on the line waits in IRR (not yet acknowledged): a
// device that must not have its edges merged raises the next one after.
bool pic_requested(int irq);

// --- 8253 ---
void pit_attach_bus();

// --- interrupt delivery (cpu.cpp) ---
// Something changed that may let a request through (a raise, an unmask, an
// end-of-interrupt).
void delivery_wake();

}  // namespace pc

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
// `count` edges on one line at once (merged on the chip); the first fell at
// `first_ns` (monotonic_ns), or now when 0.
void pic_raise_edges(int irq, uint64_t count, uint64_t first_ns = 0);
// The line the chip would hand to the processor now, or -1: requested, not
// masked, and no request of the same or higher priority in service.
int pic_next_irq();
// The processor's acknowledge: the request moves from IRR to ISR.
void pic_acknowledge(int irq);
// Whether a request on the line waits in IRR (not yet acknowledged): a
// device that must not have its edges merged raises the next one after.
bool pic_requested(int irq);
// Whether the line is masked in IMR.
bool pic_masked(int irq);
// When the edge behind the line's pending request fell (monotonic_ns), 0 if
// unknown; cleared by the acknowledge that answers it.
uint64_t pic_take_edge_time(int irq);

// --- 8253 ---
void pit_attach_bus();

// --- interrupt delivery ---
// Something changed that may let a request through or a source's edges
// come sooner (a raise, an unmask, an end-of-interrupt, a port's change);
// wakes the interrupt thread (irq_thread.cpp).
void delivery_wake();
// Hands the request the 8259 lets through to its handler, if the flag is
// set and no handler runs; answers whether one ran (cpu.cpp).
bool deliver_one();
// Runs the handler's timer if it is due, the flag is set and no handler
// runs; answers whether it ran (cpu.cpp).
bool deliver_timer();
// When the handler's timer falls due, on the monotonic clock whose present
// reading is `now`; UINT64_MAX when none is set or interrupts are off.
uint64_t handler_timer_due(uint64_t now);

}  // namespace pc

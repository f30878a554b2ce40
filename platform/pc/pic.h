// The 8259 interrupt controller at 20h/21h as devices see it.
#pragma once
#include <cstdint>

#include "platform/pc/fixed_ports.h"

namespace pc {

constexpr uint8_t kPicMaskAtStart = 0xB8;  // as the firmware leaves it
constexpr int kIrqVectorBase = 8;          // IRQ n is interrupt 8 + n

// An edge on IRQ line 0-7: sets its request bit. A request already pending
// is merged, as on the chip.
void pic_raise(int irq);
// Counts of edges raised and of edges merged into a pending request, per line.
uint64_t pic_raised(int irq);
uint64_t pic_merged(int irq);
// Back to the state at start (mask B8h, nothing pending or in service).
void pic_reset();

}  // namespace pc

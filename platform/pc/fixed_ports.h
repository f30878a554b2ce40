// The PC's fixed port addresses that the programs reach through io.h.
#pragma once
#include <cstdint>

namespace pc {

// 8259 interrupt controller.
constexpr uint16_t kPicCommand = 0x20;  // OCW2 (end of interrupt), OCW3; reads IRR or ISR
constexpr uint16_t kPicData = 0x21;     // the mask register
// 8253 timer.
constexpr uint16_t kPitChannel0 = 0x40;
constexpr uint16_t kPitControl = 0x43;

}  // namespace pc

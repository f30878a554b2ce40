// Processor class from which flags bits stick: 12-15 forced set on the 8086
// class, forced clear on the 286, and the alignment-check bit 18 fixed on the
// 386. Each flags call of the platform writes, reads back and restores the
// flags in one block of instructions (with the stack aligned to 4 for the
// 32-bit one), so the flags found here are left as they were.
#include "platform/pc/cpu.h"
#include "portspeed/probes.h"

namespace {
constexpr uint16_t kHighNibble = 0xF000;    // flags bits 12-15
constexpr uint32_t kAlignmentCheck = 0x40000;  // flags bit 18
}  // namespace

uint16_t detect_processor() {
  uint16_t saved = pc::flags16();
  uint16_t code;
  if ((pc::flags16_write_read(saved & ~kHighNibble) & kHighNibble) == kHighNibble) {
    code = 0x86;
  } else if ((pc::flags16_write_read(saved | kHighNibble) & kHighNibble) == 0) {
    code = 0x286;
  } else {
    uint32_t flags = pc::flags32();
    uint32_t back = pc::flags32_write_read(flags ^ kAlignmentCheck);
    code = ((back ^ flags) & kAlignmentCheck) ? 0x486 : 0x386;
  }
  timer_state.processor = code;
  return code;
}

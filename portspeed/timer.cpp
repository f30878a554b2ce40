// Stopwatch on channel 0 of the 8253, with the 8259's request register
// telling whether the count passed zero (more than 65536 ticks) meanwhile.
#include "platform/pc/cpu.h"
#include "platform/pc/fixed_ports.h"
#include "platform/pc/io.h"
#include "portspeed/probes.h"

TimerState timer_state;

namespace {

constexpr uint8_t kLoadMode2 = 0x34;   // channel 0, low then high byte, mode 2, binary
constexpr uint8_t kLatch = 0x00;       // latch channel 0's count
constexpr uint8_t kReadIrr = 0x0A;     // OCW3: next read of 20h gives the IRR
constexpr uint8_t kTimerRequest = 0x01;  // IRR bit 0: IRQ 0
constexpr uint32_t kUsPerTickNum = 8381;   // one tick is 0.8381 us
constexpr uint32_t kUsPerTickDen = 10000;

uint16_t reference_accumulator;

// Loads 65536 (low byte 0, high byte 0); the count starts with the last write.
void load_full_count() {
  pc::out_byte(pc::kPitControl, kLoadMode2);
  pc::io_delay();
  pc::out_byte(pc::kPitChannel0, 0);
  pc::io_delay();
  pc::out_byte(pc::kPitChannel0, 0);
}

// Reads the latched count; ticks since the load of 65536.
uint16_t read_latched_ticks() {
  uint16_t low = pc::in_byte(pc::kPitChannel0);
  pc::io_delay();
  uint16_t high = pc::in_byte(pc::kPitChannel0);
  uint16_t latched = static_cast<uint16_t>(low | (high << 8));
  return static_cast<uint16_t>(0 - latched);
}

}  // namespace

void timer_start() {
  timer_state.saved_interrupts = pc::interrupts_enabled();
  pc::enable();
  load_full_count();
  // A timer interrupt that is due is served in this window.
  for (int i = 0; i < 10; i++) short_jump();
  pc::disable();
  load_full_count();
}

void timer_stop() {
  pc::out_byte(pc::kPitControl, kLatch);
  pc::out_byte(pc::kPicCommand, kReadIrr);
  pc::io_delay();
  timer_state.overflow = (pc::in_byte(pc::kPicCommand) & kTimerRequest) ? 1 : 0;
  pc::enable();
  timer_state.timed_count = read_latched_ticks();

  reference_accumulator = 0;
  pc::disable();
  for (int i = 0; i < 16; i++) {
    reference_start();
    reference_stop();
  }
  pc::enable();
  timer_state.reference_overhead = static_cast<uint16_t>(static_cast<uint16_t>(reference_accumulator + 8) >> 4);
  pc::restore_interrupts(timer_state.saved_interrupts);
}

void reference_start() { load_full_count(); }

void reference_stop() {
  pc::out_byte(pc::kPitControl, kLatch);
  pc::io_delay();
  reference_accumulator = static_cast<uint16_t>(reference_accumulator + read_latched_ticks());
}

uint16_t timer_elapsed_us() {
  if (timer_state.overflow) return 0;
  uint16_t ticks = static_cast<uint16_t>(timer_state.timed_count - timer_state.reference_overhead);
  return static_cast<uint16_t>(static_cast<uint32_t>(ticks) * kUsPerTickNum / kUsPerTickDen);
}

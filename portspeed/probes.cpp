// The four timed probes. Each port read goes through the platform and each
// memory fetch is a volatile load, so none is merged, hoisted or left out.
#include <cstring>

#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "portspeed/probes.h"

uint8_t transfer_buffer[kTransferBufferSize];

namespace {

// A count beyond the buffer would store (or, in the raw loops, fetch) past
// its end: limit it to what the buffer holds.
uint16_t units_that_fit(uint16_t count, int unit_size) {
  const uint16_t most = kTransferBufferSize / unit_size;
  return count < most ? count : most;
}

void ensure_processor() {
  if (timer_state.processor == 0) detect_processor();
}

// Interrupts go off before the timed section and stay off, apart from the
// windows inside timer_start and timer_stop, until the result is computed.
void start_probe() {
  pc::disable();
  timer_start();
}

// The timed section ends with timer_stop; interrupts go on once the
// result is computed.
uint16_t finish_probe() {
  timer_stop();
  uint16_t us = timer_elapsed_us();
  pc::enable();
  return us;
}

// The frame of both raw loops: the timer starts before the loop's count,
// port and source address are set up; `byte_steps` runs one byte's steps.
template <typename ByteSteps>
uint16_t raw_loop(uint16_t count, uint16_t port, ByteSteps byte_steps) {
  count = units_that_fit(count, 1);
  start_probe();
  uint16_t n = count;
  uint16_t p = port;
  const volatile uint8_t* source = transfer_buffer;
  for (; n != 0; n--) byte_steps(p, source);
  return finish_probe();
}

}  // namespace

uint16_t probe_insb(uint16_t count, uint16_t port) {
  count = units_that_fit(count, 1);
  ensure_processor();
  uint8_t* dst = transfer_buffer;
  start_probe();
  if (timer_state.processor == 0x86) {
    for (uint16_t i = 0; i < count; i++) *dst++ = pc::in_byte(port);
  } else {
    pc::in_bytes(port, dst, count);
  }
  return finish_probe();
}

uint16_t probe_insw(uint16_t count, uint16_t port) {
  count = units_that_fit(count, 2);
  ensure_processor();
  uint8_t* dst = transfer_buffer;
  start_probe();
  if (timer_state.processor == 0x86) {
    for (uint16_t i = 0; i < count; i++) {
      uint16_t word = pc::in_word(port);
      std::memcpy(dst, &word, 2);
      dst += 2;
    }
  } else {
    pc::in_words(port, dst, count);
  }
  return finish_probe();
}

uint16_t probe_8bit(uint16_t count, uint16_t port) {
  return raw_loop(count, port, [](uint16_t p, const volatile uint8_t*& source) {
    volatile uint8_t value;
    value = 0;
    value = pc::in_byte(p);
    short_jump();
    value = value - 1;
    value = value - 1;
    value = pc::in_byte(p);
    value = *source++;
    value = value + 1;
    value = value + 1;
  });
}

uint16_t probe_4bit(uint16_t count, uint16_t port) {
  return raw_loop(count, port, [](uint16_t p, const volatile uint8_t*& source) {
    volatile uint8_t value;
    [[maybe_unused]] volatile uint8_t high_half;
    value = 0;
    value = pc::in_byte(p);
    short_jump();
    value = value + 1;
    value = pc::in_byte(p);
    high_half = value;
    value = value - 1;
    value = 0;
    value = pc::in_byte(p);
    short_jump();
    value = value + 1;
    value = pc::in_byte(p);
    for (int shift = 0; shift < 4; shift++) value = value << 1;
    value = *source++;
  });
}

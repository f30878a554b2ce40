// Port I/O as the programs see it: every access to an I/O address goes
// through these calls and lands on the bus (platform/pc/bus.h).
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

uint8_t in_byte(uint16_t port);
void out_byte(uint16_t port, uint8_t value);
// 16-bit read: low byte from `port`, high byte from `port + 1`.
uint16_t in_word(uint16_t port);
// Repeated string input (REP INSB / REP INSW) of `count` units from one port
// into memory, moving upward. `dst` need not be aligned.
void in_bytes(uint16_t port, void* dst, size_t count);
void in_words(uint16_t port, void* dst, size_t count);
// The I/O recovery delay between successive timer or controller accesses
// (three short jumps on the PC).
void io_delay();

}  // namespace pc

// The test machine for the port speed test: simulated ports, step delivery
// of interrupts, a virtual 8253 clock that moves only on bus accesses, a
// record of the accesses, and captured standard output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/bus.h"

namespace pexmo_test {

// Every bus access advances the clock by `step_ns`; once the overhead loop
// of timer_stop begins (OCW3 0Ah written), by `reference_step_ns` instead,
// until the next reset. Clears the access record and the flags model, and
// forgets the processor class.
void reset_machine(uint64_t step_ns, uint64_t reference_step_ns = 0);

std::vector<pc::BusAccess> accesses();

// Captured output in CP437 (utf8 = false) or UTF-8.
void start_capture(bool utf8);
std::string captured();

// Key answers for the warning, read with echo by the platform's console;
// the first key of 0 or below ends the input (read as -1).
void script_keys(const std::vector<int>& keys);

}  // namespace pexmo_test

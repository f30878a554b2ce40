// The machine's own parallel port at a base address, where one is there and
// this process may use it (direct register access, else ppdev).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/lpt.h"

namespace pc {

// A backend for the real port at `base`, or nullptr with `why` saying in
// words why none could be used.
std::unique_ptr<LptBackend> open_real_backend(uint16_t base, std::string& why);

}  // namespace pc

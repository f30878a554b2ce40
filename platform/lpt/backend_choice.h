// Which backend serves a parallel port: the one place it is chosen.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc/lpt.h"

namespace pc {

// The machine's own port at `base` where one is there and usable, else the
// simulation (`real` false: the simulation without looking). `why` tells why
// a better backend was not used; `irq` comes in as the line the address uses
// and goes out as the line a real port raises.
std::unique_ptr<LptBackend> choose_backend(uint16_t base, bool real, int& irq, std::string& why);
// The real half of that choice: a backend for the real port at `base`, or
// nullptr with `why` saying in words why none could be used. On success
// `why` may still hold notes (why direct access was not used, a port with
// no IRQ).
std::unique_ptr<LptBackend> open_real_backend(uint16_t base, int& irq, std::string& why);
// The same for the line the address usually uses.
std::unique_ptr<LptBackend> open_real_backend(uint16_t base, std::string& why);
// Base addresses of every parallel port the machine has (empty without the
// parport modules).
std::vector<uint16_t> real_port_bases();

}  // namespace pc

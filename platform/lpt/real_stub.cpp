// No real-port backends in this build: every address is simulated.
#include "platform/lpt/real.h"

namespace pc {

std::unique_ptr<LptBackend> open_real_backend(uint16_t base, std::string& why) {
  (void)base;
  why = "no parallel port at this address";
  return nullptr;
}

}  // namespace pc

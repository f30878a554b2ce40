// encsim's jog mode: the handwheels of a simulated port turned from the
// keyboard, one single command a key.
#pragma once
#include <cstdint>

namespace encsim_tool {

// Reads keys from standard input until q, Esc, Ctrl+C or the end of input;
// returns an exit status.
int jog(uint16_t base);

}  // namespace encsim_tool

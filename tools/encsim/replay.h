// encsim replay: a capture of a port's lines (a Value Change Dump) played
// into a running program's simulated port.
#pragma once
#include <cstdint>
#include <string>

namespace encsim_tool {

// Reads `file`, sends its events and waits for the replay's end. Returns an
// exit status (kExitDone, kExitFailed).
int replay_file(uint16_t base, const std::string& file, double speed);

}  // namespace encsim_tool

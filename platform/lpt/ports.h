// platform/lpt/: what serves a parallel port. The machine's ports and their
// chooser, the simulated, ppdev and direct backends, the encsim protocol and
// its listener. Stands on platform/pc/ and platform/os/.
//
// The parallel ports of the machine as the programs reach them: a device at
// 378h, 278h and 3BCh and at every address where the machine has a real
// port, each served by the best backend available (direct, ppdev, sim).
#pragma once
#include <cstdint>
#include <string>

namespace pc {

class LptDevice;

struct PortsOptions {
  bool listen = true;  // answer encsim on a Unix socket per port
  bool real = true;    // look for the machine's own ports
  const char* program = "vantor";
};
// Creates and maps the ports; tells on standard error which backend serves
// each address and why the better ones were not used.
void ports_start(const PortsOptions& options = {});
void ports_stop();
// Which backend serves each port, in a few words for a title:
// "378h simulated, 278h ppdev, 3BCh simulated".
std::string ports_summary();
// Whether the machine has a real port that could not be used (no access,
// busy, its driver missing), so that a simulated one stands in its place:
// worth the operator's attention before the screen starts.
bool ports_refused();
// The device at a base address, or nullptr.
LptDevice* port_at(uint16_t base);
// Whether a simulated port stands at `base`.
bool port_simulated(uint16_t base);
// The data lines 0-7 of the simulated port at `base` as one raw byte, as
// `encsim byte` sets them. false, nothing done, where `base` has no port
// or a real one (whose lines only the connector sets).
bool set_simulated_lines(uint16_t base, uint8_t value);
// Adds a simulated port at another address (a custom port with no real port
// behind it reads as an empty bus, so this is only for tests).
LptDevice* add_sim_port(uint16_t base, int irq);

// Lines the program adds to every port's `encsim status` answer: key=value,
// each with its line end. The hook runs on the listener's thread, so it
// answers only what it can without reading the program's records (a program
// installs one hook or another to say what it did). nullptr: none.
using StatusLinesHook = const char* (*)();
void set_status_lines_hook(StatusLinesHook hook);
// The hook's lines, or "".
const char* program_status_lines();

}  // namespace pc

// The port speed test's run, from the command line to the report.
#pragma once
#include <cstdint>

#include "portspeed/results.h"

// The whole run; returns the exit status (1 after help, usage or a refused
// warning, 0 after a report).
int pexmo_main(int argc, const char* const* argv);

// The port base address as a "%x" conversion reads it: leading blanks, an
// optional sign and 0x prefix, hexadecimal digits up to the first other
// character. No digit at all leaves 0. The whole value is kept (a value too
// large for it reads as the largest), so that an address beyond 16 bits is
// never taken for a usual port.
unsigned long read_port_address(const char* text);
// The report letter of a selector ("/" then "-" skipped, first character
// upper-cased), or 0 when it names no report.
char read_selector(const char* text);
// Rates of the probes from their times.
void compute_rates(RunResults& run);

// Standard descriptors 0-2 at start.
#pragma once

namespace pc {

// Opens /dev/null, read-only, on any of descriptors 0, 1 and 2 that is
// closed. Without it the next open (a port device, a socket, the settings
// file) would become standard output or error, and text meant for the
// terminal would land in it; read-only, a write to a standard output that
// was closed still fails and is reported. Call first thing in main.
void keep_standard_descriptors();

}  // namespace pc

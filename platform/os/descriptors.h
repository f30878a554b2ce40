// Standard descriptors 0-2 at start, and how many descriptors the process
// may still open.
#pragma once

namespace pc {

// Opens /dev/null, read-only, on any of descriptors 0, 1 and 2 that is
// closed. Without it the next open (a port device, a socket, the settings
// file) would become standard output or error, and text meant for the
// terminal would land in it; read-only, a write to a standard output that
// was closed still fails and is reported. Call first thing in main.
void keep_standard_descriptors();

// The soft limit of open files (ulimit -n); -1 when there is none.
long open_file_limit();
// Descriptors open now in this process (-1 when it cannot be told).
int descriptors_open();
// Whether `count` more descriptors can be opened now: they are taken and
// given back at once.
bool descriptors_free(int count);

}  // namespace pc

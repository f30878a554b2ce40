// What each field of vantor.state may hold. A file can pass its checksum and
// still hold what the program never writes (a hand edit checksummed again,
// another program's idea of a field): such a file is refused with the first
// field out of its range named, rather than a mode 99 or a position of
// infinity taken.
#pragma once
#include <string>

#include "readout/store/state_file.h"

struct RangeFault {
  std::string field;    // its key in the file, "" when every field is in range
  std::string allowed;  // what it may hold: "0 to 4", "a finite number", ...
};

RangeFault state_range_fault(const KeptState& state);

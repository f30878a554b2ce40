// Start-up's offer to take the positions back from vantor.state.
#pragma once
#include <cstdint>

#include "readout/store/state_file.h"

// After the settings file is read: a sound state file gives the question
// "Restore positions saved <date> <time>? ..."; `y` restores, any other key
// starts from zero. A file that is not sound gives a one-line notice and the
// start goes on from zero. Either way the file is kept from then on.
void offer_restore();

// The positions of `state` into the records, the samplers seated on the
// lines as they read now. An axis whose position may be stale gets one more
// error: it was moving at the write, its lines read now differ from its
// saved phase, or a setting it was counted with differs now.
void restore_positions(const KeptState& state);

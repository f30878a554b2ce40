// Start-up's offer to take the positions back from vantor.state.
#pragma once
#include <cstdint>

#include "readout/store/state_file.h"

// After the settings file is read: a sound state file gives the axes whose
// kept positions may be stale, each with its reason, and the question
// "Restore positions saved <date> <time>? ..."; `y` restores, `n` starts
// from zero and keeps the record declined as vantor.state.old, any other
// key asks again. A file that is not sound gives a line on the screen and
// on standard error, which waits for a key, and the start goes on from
// zero. Either way the file is kept from then on (a signal at the question
// ends the program with the file as it was).
void offer_restore();

// The positions of `state` into the records; a simulated port's lines set
// to those kept, then the samplers seated on the lines as they read now. An
// axis whose position may be stale gets one more error: it was moving at
// the write, its lines read now differ from those it was saved on, or a
// setting it was counted with differs now.
void restore_positions(const KeptState& state);

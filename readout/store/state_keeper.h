// Keeping vantor.state current while the program runs: the main flow looks
// at the axes now and then (where it does not sample: after the polling
// step returns, in key waits) and hands a consistent copy to the platform's
// writer thread, which replaces the file. Written at most every 0.5 s while
// anything in it changed, at once after a position or reference was set by
// hand or the coordinate set changed, and at shutdown.
#pragma once
#include <cstdint>
#include <string>

#include "readout/store/state_file.h"

// The regular call from the main flow; cheap when nothing is due.
void keep_state_tick();
// A consistent copy of what the file keeps, with every axis at rest;
// sequence and time are left 0.
KeptState current_state();
// From now on the file is kept; what memory holds now counts as written, so
// that nothing is written before something changes. `sequence`: that of
// the file found at start (0: none).
void keep_state_begin(uint64_t sequence);
// Shutdown: the writer thread finished, then the file written on this
// thread with every axis at rest. Answers what standard error has not been
// told of the writes as they stand now (empty when nothing failed, or when
// it has been told), for the start mode's screen: still failing, or
// written again since a failure. While running, each outcome is recorded in
// `kept_writes` (state/kept_writes.h), and told on standard error at once
// where that is seen.
std::string keep_state_at_shutdown();
// Stops keeping the file without a last write, once the writer thread has
// finished (for tests, which start many runs in one process).
void keep_state_stop();

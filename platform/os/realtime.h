// Real-time sampling where the process is permitted it: a polling sampler
// that must not miss encoder steps may ask for the real-time scheduler and
// for its memory to be locked. Neither is required; the program runs the
// same without them.
#pragma once

namespace pc {

struct RealtimeGrant {
  bool fifo = false;  // the calling thread runs under SCHED_FIFO
  int priority = 0;
  bool locked = false;  // the memory mapped now stays in RAM
};

// Raises the calling thread to SCHED_FIFO (threads it starts afterwards
// start at normal priority) and locks the memory already mapped, each only
// where permitted, and not on a machine with one processor, where a
// spinning real-time thread would starve the key reader and the screen.
// Says what it got in one line on standard error, prefixed with `program`;
// while the terminal's alternate screen is up the line waits for
// realtime_end(). Calling it again while in effect changes nothing.
RealtimeGrant realtime_begin(const char* program = "vantor");
// Back to the scheduling the thread had before, memory unlocked.
void realtime_end();

}  // namespace pc

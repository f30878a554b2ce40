// Wake-ups for idle waits: the keyboard calls notify_event() after it queued
// a key, interrupt delivery after a handler ran; the processor's idle wait
// sleeps in wait_event() until one of them comes.
#pragma once
#include <chrono>
#include <cstdint>

namespace pc {

void notify_event();
// Number of notify_event() calls so far.
uint64_t event_count();
// Sleeps until event_count() is no longer `seen` or the deadline passes.
void wait_event(uint64_t seen, std::chrono::steady_clock::time_point deadline);

}  // namespace pc

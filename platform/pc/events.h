// Wake-ups for idle waits: the keyboard calls notify_event() after it queued
// a key, interrupt delivery after a handler ran. cpu's idle_wait() sleeps on it.
#pragma once
#include <cstdint>

namespace pc {

void notify_event();
// Number of notify_event() calls so far.
uint64_t event_count();

}  // namespace pc

// One atomic word that the keyboard's fast test reads: the number of queued
// key codes in the low 32 bits and the shutdown state in the top two bits.
// key_waiting() costs a single load of it. Private to the platform.
#pragma once
#include <atomic>
#include <cstdint>

namespace pc::input {

constexpr uint64_t kKeyCountMask = 0xFFFFFFFFu;
constexpr uint64_t kShutdownRequested = 1ull << 62;  // not yet taken
constexpr uint64_t kShuttingDown = 1ull << 63;       // the hook is running

// Lock-free, so that a signal handler may set a request.
extern std::atomic<uint64_t> word;
static_assert(std::atomic<uint64_t>::is_always_lock_free);

}  // namespace pc::input

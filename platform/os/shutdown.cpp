// Shutdown requests and the crash hook. A request is one bit in the input
// word (platform/os/input_word.h): request_shutdown() only sets it, so a signal
// handler may call it; the main flow takes it at its next key test, key read
// or idle wait and runs the hook there.
#include <atomic>
#include <cstdlib>

#include "platform/os/input_word.h"
#include "platform/os/shutdown.h"

namespace pc {

namespace input {
std::atomic<uint64_t> word{0};
}

namespace {
std::atomic<ShutdownHook> g_shutdown_hook{nullptr};
std::atomic<CrashHook> g_crash_hook{nullptr};
}  // namespace

void set_shutdown_hook(ShutdownHook hook) { g_shutdown_hook.store(hook); }

void request_shutdown() { input::word.fetch_or(input::kShutdownRequested); }

bool shutdown_requested() {
  return (input::word.load() & (input::kShutdownRequested | input::kShuttingDown)) != 0;
}

bool shutting_down() { return (input::word.load() & input::kShuttingDown) != 0; }

void take_shutdown_request() {
  uint64_t w = input::word.load();
  // Taken once: a request that arrives while the hook runs is dropped.
  do {
    if (!(w & input::kShutdownRequested)) return;
    if (w & input::kShuttingDown) {
      input::word.fetch_and(~input::kShutdownRequested);
      return;
    }
  } while (!input::word.compare_exchange_weak(
      w, (w & ~input::kShutdownRequested) | input::kShuttingDown));
  ShutdownHook hook = g_shutdown_hook.load();
  // With no hook nothing else would end the program.
  if (!hook) std::exit(0);
  hook();
  // The hook normally ends the program; one that returns (tests) leaves the
  // keyboard as it was.
  input::word.fetch_and(~(input::kShuttingDown | input::kShutdownRequested));
}

void set_crash_hook(CrashHook hook) { g_crash_hook.store(hook); }

CrashHook crash_hook() { return g_crash_hook.load(); }

}  // namespace pc

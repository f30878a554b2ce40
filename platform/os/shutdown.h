// Ending the program cleanly: the shutdown request that signals and the
// views set, taken by the main flow, and the hook run on a crash.
#pragma once

namespace pc {

// SIGTERM, SIGHUP, SIGINT and Ctrl+C set a shutdown request. The main flow
// takes it at its next platform call (a key read or test, an idle wait): the
// hook runs there, on the main flow, and should end the program. From then
// on key reads do not wait: they answer Esc (27) at once, so the shutdown
// never stops for a key.
using ShutdownHook = void (*)();
void set_shutdown_hook(ShutdownHook hook);
void request_shutdown();  // async-signal-safe: one atomic operation
bool shutdown_requested();
bool shutting_down();  // the hook is running
// Runs the hook if a request is pending (platform calls use this).
void take_shutdown_request();

// On a crash signal: restore the terminal and run this (switch the port's
// interrupt off); nothing is saved.
using CrashHook = void (*)();
void set_crash_hook(CrashHook hook);
CrashHook crash_hook();  // the hook set, or nullptr (for the crash handler)

}  // namespace pc

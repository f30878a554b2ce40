// Program lifecycle: the terminal or the window, and ending the program
// cleanly.
#pragma once

namespace pc {

// The readout program's terminal: renderer and key reader on a thread of
// their own. The start mode is the terminal's ordinary screen; the text
// modes use its alternate screen. Restored however the program ends.
bool terminal_start();
void terminal_stop();
bool terminal_active();
// Shows the screen that the current video mode calls for at once rather than
// at the next frame: after set_video_mode(start) the ordinary screen is up
// when this returns, so text written straight to standard error stays seen.
void terminal_sync();

// The readout program's window instead of the terminal: the screen drawn
// with the VGA font on a thread of its own, keys from it into the key queue.
// Answers false, having said why on standard error, where no window can be
// opened (no display, no font). The start mode is an ordinary page of text
// in the window. Closing the window is a shutdown request.
bool window_start(bool fullscreen);
void window_stop();
bool window_active();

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

// The views the readout program runs in: the terminal or the window, each
// drawing the cell buffer and feeding the key queue from a thread of its own.
#pragma once
#include <string>

namespace pc {

// The readout program's terminal: renderer and key reader on a thread of
// their own. The start mode is the terminal's ordinary screen; the text
// modes use its alternate screen. Restored however the program ends.
bool terminal_start();
void terminal_stop();
bool terminal_active();
// Names the program in the terminal's title bar while the terminal runs
// (where the terminal has a title); the terminal's own title comes back at
// terminal_stop. No cell of the screen changes.
void terminal_title(const std::string& text);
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
// The window's title, as terminal_title() names the terminal's.
void window_title(const std::string& text);
// The window's display went away (the X server killed, a Wayland
// compositor ended): a shutdown request like SIGHUP, announced on standard
// error. Xlib's state stays locked by the thread that met the broken
// connection, so the process must end with _exit() once its shutdown is
// done: the libraries' exit handlers would wait for that lock for ever.
bool window_display_lost();

}  // namespace pc

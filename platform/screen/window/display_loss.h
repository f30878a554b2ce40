// How the window learns that its display is gone: Xlib reports a broken
// connection through its I/O error handler; a failed Wayland connection is
// only seen by asking it.
#pragma once
#include <SDL.h>

namespace pc::window {

// Sets Xlib's I/O error handler where SDL uses X11. The handler must not
// return: Xlib ends the process with exit() when it does.
void catch_x_io_errors(int (*handler)(void* display));
// Where the window is on Wayland, wayland_lost() tells once the connection
// has failed; wayland_watched() says whether it is asked at all.
void watch_wayland(SDL_Window* window);
bool wayland_watched();
bool wayland_lost();

}  // namespace pc::window

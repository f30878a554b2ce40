// SDL loads Xlib and the Wayland client library at run time; both are
// reached here in the copies SDL loaded, never linked.
#include "platform/screen/window/display_loss.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

namespace pc::window {
namespace {

using WaylandError = int (*)(void*);
WaylandError g_wayland_error = nullptr;
void* g_wayland_display = nullptr;

}  // namespace

void catch_x_io_errors(int (*handler)(void* display)) {
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (!xlib) return;  // not on X11
  using Handler = int (*)(void*);
  using SetHandler = Handler (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"))) set(handler);
  dlclose(xlib);  // SDL's own reference keeps it loaded
}

void watch_wayland(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
  void* client = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (!client) return;
  g_wayland_error = reinterpret_cast<WaylandError>(dlsym(client, "wl_display_get_error"));
  g_wayland_display = info.info.wl.display;
  dlclose(client);
}

bool wayland_watched() { return g_wayland_error && g_wayland_display; }

bool wayland_lost() { return wayland_watched() && g_wayland_error(g_wayland_display) != 0; }

}  // namespace pc::window

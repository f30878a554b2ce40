// The readout program's window: one thread owns SDL, draws the cell buffer
// with the VGA font when the screen's generation changes (at most once a
// refresh of the display) and turns SDL's key events into the key queue.
// It sleeps in SDL's event wait: the screen wakes it by posting one event
// for the first change after each frame, and the only timers are the
// cursor's blink (while a cursor shows), the end of a bell and the frame
// pacing after a change.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/cp437.h"
#include "platform/os/notices.h"
#include "platform/os/shutdown.h"
#include "platform/os/signals.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/vga/font.h"
#include "platform/screen/vga/palette.h"
#include "platform/screen/vga/pixels.h"
#include "platform/screen/views.h"
#include "platform/screen/window/beep.h"
#include "platform/screen/window/display_loss.h"
#include "platform/screen/window/keymap.h"
#include "platform/screen/window/layout.h"
#include "platform/screen/window/teletype.h"
#include "platform/screen/window/zoom.h"

namespace pc {
namespace {

using namespace window;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The VGA's cursor blinks every 16 frames of 70 Hz: about 230 ms on, 230 off.
constexpr auto kBlink = milliseconds(229);
constexpr auto kFlash = milliseconds(100);  // a bell without sound
constexpr int kNice = 10;
constexpr int kDisplayCheckMs = 250;  // how soon a failed Wayland connection is seen
// At most 30 frames a second, whatever the display's refresh: digits that
// change faster cannot be read, and each frame costs the process time.
constexpr auto kMinFramePeriod = std::chrono::microseconds(1000000 / 30);
constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<bool> g_active{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_display_lost{false};  // see display_lost()
std::thread g_thread;
const vga::Font* g_font = nullptr;
Uint32 g_wake_event = 0;
// Set when a wake is on its way and the thread has not yet taken its
// snapshot: further changes need no further event.
std::atomic<bool> g_wake_posted{false};

// The title asked for by window_title(), taken by the window's thread.
std::mutex g_title_mutex;
std::string g_title = "vantor";
constexpr Sint32 kTitleChanged = 2;

// The start mode's page, written by the main flow through the sink.
std::mutex g_page_mutex;
Teletype g_page;

void post(Sint32 code) {
  SDL_Event e;
  SDL_zero(e);
  e.type = g_wake_event;
  e.user.code = code;
  SDL_PushEvent(&e);
}

// The screen's writers (the polling sampler among them) never call SDL: an
// event push can wait for Xlib's lock while the window thread presents a
// frame. They only release a semaphore, once a frame, and this thread
// passes the wake on.
std::counting_semaphore<> g_wake{0};
std::thread g_relay;

void relay() {
  while (!g_stop.load()) {
    g_wake.acquire();
    while (g_wake.try_acquire()) {
    }
    if (!g_stop.load() && !g_display_lost.load()) post(0);
  }
}

void on_screen_change() {
  if (!g_wake_posted.exchange(true, std::memory_order_acq_rel)) g_wake.release();
}

void page_sink(const char* text, unsigned length) {
  {
    std::lock_guard lock(g_page_mutex);
    teletype_write(g_page, text, length);
  }
  on_screen_change();
}

// Once the window is gone, start-mode text goes to standard output.
void plain_sink(const char* text, unsigned length) {
  std::string utf8 = cp437_string_to_utf8(std::string_view(text, length));
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

extern "C" void window_on_stop_signal(int) { request_shutdown(); }

extern "C" void window_on_crash(int sig) {
  static std::atomic<bool> crashing{false};
  if (!crashing.exchange(true))
    if (CrashHook hook = crash_hook()) hook();
  raise(sig);  // SA_RESETHAND has put back the default action
}

// The display gone (the X server killed, the compositor ended, the session
// closed): a shutdown request like SIGHUP, so that the settings are saved
// and the port's interrupt is switched off as after any other request.

void display_lost() {
  if (g_display_lost.exchange(true)) return;
  std::fputs("vantor: the window's display was lost: shutting down\n", stderr);
  std::fflush(stderr);
  request_shutdown();
}

// Xlib calls this on the thread that met the broken connection, holding its
// lock, and ends the process with exit() when it returns: from under the
// main flow, with nothing saved, and with threads still running. It never
// returns: the thread waits here, touching nothing, while the main flow
// shuts down and ends the process.
extern "C" int window_on_x_io_error(void*) {
  display_lost();
  for (;;) pause();
}

struct sigaction g_old_actions[NSIG];

void install(int sig, void (*handler)(int), int flags) { install_handler(sig, handler, flags, &g_old_actions[sig]); }

struct View {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Texture* zoom_texture = nullptr;  // the zoom's text, kZoomColumns x kZoomLines cells
  std::vector<uint32_t> zoom_pixels = std::vector<uint32_t>(kZoomColumns * 8 * kZoomLines * 16);
  std::vector<uint32_t> pixels = std::vector<uint32_t>(vga::kScreenWidth * vga::kScreenHeight);
  std::unique_ptr<ScreenSnapshot> snap = std::make_unique<ScreenSnapshot>();
  // What the pixels show: the snapshot, cursor phase and flash they were drawn from.
  std::unique_ptr<ScreenSnapshot> shown = std::make_unique<ScreenSnapshot>();
  bool shown_valid = false, shown_cursor_on = false, shown_flashing = false;
  uint64_t generation = 0;
  uint64_t bells = 0;
  bool dirty = true;  // something to draw
  bool zoom = false;  // F12: the readout's model fills the window
  bool cursor_on = true;
  bool full = false;
  SDL_Rect windowed{};  // the window's place before full screen
  Clock::duration frame_period = kMinFramePeriod;
  Clock::time_point last_frame{}, next_blink{}, flash_until{};
  Beep beep;
};

// Full screen as a borderless window over the whole display rather than
// through the window manager's full-screen state: the same on every desktop
// (which take such a window as full screen) and also where no window manager
// runs at all, as on a shop PC that starts X with the readout alone.
void toggle_fullscreen(View& v) {
  if (v.full) {
    SDL_SetWindowBordered(v.window, SDL_TRUE);
    SDL_SetWindowSize(v.window, v.windowed.w, v.windowed.h);
    SDL_SetWindowPosition(v.window, v.windowed.x, v.windowed.y);
  } else {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(v.window), &bounds) != 0) return;
    SDL_GetWindowPosition(v.window, &v.windowed.x, &v.windowed.y);
    SDL_GetWindowSize(v.window, &v.windowed.w, &v.windowed.h);
    SDL_SetWindowBordered(v.window, SDL_FALSE);
    SDL_SetWindowSize(v.window, bounds.w, bounds.h);
    SDL_SetWindowPosition(v.window, bounds.x, bounds.y);
    SDL_RaiseWindow(v.window);
  }
  v.full = !v.full;
  v.dirty = true;
}

std::string open_view(View& v, bool fullscreen) {
  SDL_SetHint(SDL_HINT_APP_NAME, "vantor");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours stay
  setenv("SDL_VIDEO_X11_WMCLASS", "vantor", 0);
  const std::string no_display = "The readout's window needs a display (DISPLAY or WAYLAND_DISPLAY): ";
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return no_display + SDL_GetError();
  catch_x_io_errors(window_on_x_io_error);
  // Without a display SDL falls back to drivers that show nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (invisible && !std::getenv("SDL_VIDEODRIVER"))
    return no_display + "there is none (X11, Wayland or KMS) to open it on";
  g_wake_event = SDL_RegisterEvents(1);
  // Twice the VGA's pixels where the display has room, else once.
  int scale = 2;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    if (mode.w < 2 * vga::kScreenWidth || mode.h < 2 * vga::kScreenHeight + 64) scale = 1;
    if (mode.refresh_rate > 0)
      v.frame_period = std::max<Clock::duration>(kMinFramePeriod, std::chrono::microseconds(1000000 / mode.refresh_rate));
  }
  v.windowed = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, scale * vga::kScreenWidth, scale * vga::kScreenHeight};
  SDL_Rect place = v.windowed;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (fullscreen && SDL_GetDisplayBounds(0, &place) == 0) {
    flags |= SDL_WINDOW_BORDERLESS;
    v.full = true;
  }
  v.window = SDL_CreateWindow("vantor", place.x, place.y, place.w, place.h, flags);
  if (!v.window) return std::string("No window can be opened: ") + SDL_GetError();
  watch_wayland(v.window);
  SDL_SetWindowMinimumSize(v.window, vga::kScreenWidth / 2, vga::kScreenHeight / 2);
  // No vsync: the frames are already paced to the refresh rate, and waiting
  // for the vertical blank in the present would only add to the time from
  // a step to its pixels.
  v.renderer = SDL_CreateRenderer(v.window, -1, SDL_RENDERER_ACCELERATED);
  if (!v.renderer) v.renderer = SDL_CreateRenderer(v.window, -1, SDL_RENDERER_SOFTWARE);
  if (!v.renderer) return std::string("No window can be opened: ") + SDL_GetError();
  v.texture = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                vga::kScreenWidth, vga::kScreenHeight);
  if (!v.texture) return std::string("No window can be opened: ") + SDL_GetError();
  v.zoom_texture = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                     kZoomColumns * vga::kGlyphWidth, kZoomLines * vga::kGlyphHeight);
  if (!v.zoom_texture) return std::string("No window can be opened: ") + SDL_GetError();
  SDL_StartTextInput();
  return {};
}

void close_view(View& v) {
  beep_close(v.beep);
  if (v.zoom_texture) SDL_DestroyTexture(v.zoom_texture);
  if (v.texture) SDL_DestroyTexture(v.texture);
  if (v.renderer) SDL_DestroyRenderer(v.renderer);
  if (v.window) SDL_DestroyWindow(v.window);
  SDL_Quit();
}

// The snapshot to show: the cell buffer, or in the start mode the page.
void take_snapshot(View& v) {
  g_wake_posted.store(false, std::memory_order_release);
  screen_snapshot(*v.snap, v.generation);
  if (v.snap->mode == VideoMode::start) {
    std::lock_guard lock(g_page_mutex);
    teletype_snapshot(g_page, *v.snap);
  }
  if (!v.snap->model_shown) v.zoom = false;  // another screen: the zoom ends
  uint64_t rung = bells_rung();
  if (rung != v.bells) {
    v.bells = rung;
    if (!beep_start(v.beep)) v.flash_until = Clock::now() + kFlash;
  }
}

bool shows_cursor(const ScreenSnapshot& s, bool cursor_on, int row, int col) {
  return cursor_on && s.cursor_visible && s.cursor_row == row + 1 && s.cursor_col == col + 1;
}

// Redraws the cells that differ from what the pixels hold (all of them
// after a mode change or during a flash) and uploads the rows that changed:
// a moving axis changes a dozen cells a frame, not a thousand.
void draw_changes(View& v, bool flashing) {
  const ScreenSnapshot& s = *v.snap;
  ScreenSnapshot& shown = *v.shown;
  bool all = !v.shown_valid || flashing || v.shown_flashing || shown.columns != s.columns;
  int width = vga::cell_width(s.columns), first = kScreenRows, last = -1;
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < s.columns; ++c) {
      bool cursor = shows_cursor(s, v.cursor_on, r, c);
      const Cell& now = s.cells[r][c];
      const Cell& was = shown.cells[r][c];
      if (!all && now.ch == was.ch && now.attr == was.attr && cursor == shows_cursor(shown, v.shown_cursor_on, r, c))
        continue;
      uint32_t* at = v.pixels.data() + r * vga::kGlyphHeight * vga::kScreenWidth + c * width;
      vga::draw_cell(*g_font, now, width, cursor, at, vga::kScreenWidth);
      first = std::min(first, r);
      last = std::max(last, r);
    }
  }
  if (flashing)
    for (uint32_t& p : v.pixels) p ^= 0x00FFFFFF;
  std::memcpy(&shown, &s, sizeof shown);
  v.shown_valid = true;
  v.shown_cursor_on = v.cursor_on;
  v.shown_flashing = flashing;
  if (last < first) return;
  SDL_Rect rows{0, first * vga::kGlyphHeight, vga::kScreenWidth, (last - first + 1) * vga::kGlyphHeight};
  SDL_UpdateTexture(v.texture, &rows, v.pixels.data() + rows.y * vga::kScreenWidth,
                    vga::kScreenWidth * sizeof(uint32_t));
}

// One glyph of the zoom's text at its size: a full-size one is the font's
// glyph with every pixel doubled across and down.
void draw_zoom_glyph(const ZoomGlyph& g, uint32_t* pixels, int stride) {
  uint32_t* at = pixels + g.line * vga::kGlyphHeight * stride + g.col * vga::kGlyphWidth;
  if (g.size == 1) {
    vga::draw_cell(*g_font, g.cell, vga::kGlyphWidth, false, at, stride);
    return;
  }
  constexpr int wide = 2 * vga::kGlyphWidth;
  uint32_t cell[wide * vga::kGlyphHeight];
  vga::draw_cell(*g_font, g.cell, wide, false, cell, wide);
  for (int y = 0; y < vga::kGlyphHeight; ++y)
    for (int twice = 0; twice < 2; ++twice) std::memcpy(at + (2 * y + twice) * stride, cell + y * wide, sizeof cell[0] * wide);
}

// The readout's model drawn large: its text in the font's glyphs, scaled
// with the glyphs' shape kept to fill the window but for a margin.
void draw_zoom(View& v, int w, int h) {
  auto text = std::make_unique<ZoomText>();
  zoom_text(v.snap->model, *text);
  constexpr int stride = kZoomColumns * vga::kGlyphWidth;
  for (int y = 0; y < text->lines * vga::kGlyphHeight; ++y)
    std::fill_n(v.zoom_pixels.data() + y * stride, text->columns * vga::kGlyphWidth, vga::palette_argb(0));
  for (int i = 0; i < text->count; ++i) draw_zoom_glyph(text->glyphs[i], v.zoom_pixels.data(), stride);
  SDL_Rect from{0, 0, text->columns * vga::kGlyphWidth, text->lines * vga::kGlyphHeight};
  if (from.w <= 0 || from.h <= 0) return;
  SDL_UpdateTexture(v.zoom_texture, &from, v.zoom_pixels.data(), stride * sizeof(uint32_t));
  Rect r = zoom_place(text->lines, text->columns, w, h);
  SDL_Rect to{r.x, r.y, r.w, r.h};
  SDL_RenderCopy(v.renderer, v.zoom_texture, &from, &to);
}

void present(View& v, Clock::time_point now) {
  take_snapshot(v);
  draw_changes(v, now < v.flash_until);
  int w, h;
  SDL_GetRendererOutputSize(v.renderer, &w, &h);
  SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
  SDL_RenderClear(v.renderer);
  if (v.zoom) {
    draw_zoom(v, w, h);
  } else {
    Rect r = fit_screen(w, h);
    SDL_Rect to{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(v.renderer, v.texture, nullptr, &to);
  }
  SDL_RenderPresent(v.renderer);
  v.last_frame = now;
  v.dirty = false;
}

void on_key(View& v, const SDL_KeyboardEvent& k) {
  KeyPress press = map_key(k.keysym.sym, k.keysym.mod);
  if (k.repeat && press.command != KeyCommand::none) return;  // a held F12 toggles once
  switch (press.command) {
    case KeyCommand::shutdown: request_shutdown(); return;
    case KeyCommand::toggle_fullscreen: toggle_fullscreen(v); return;
    case KeyCommand::toggle_zoom:
      v.zoom = !v.zoom && v.snap->model_shown && v.snap->mode != VideoMode::start;
      v.dirty = true;
      return;
    case KeyCommand::none: break;
  }
  for (int i = 0; i < press.count; ++i) push_key(press.codes[i]);
}

void on_event(View& v, const SDL_Event& e) {
  std::vector<int> codes;
  switch (e.type) {
    case SDL_QUIT: request_shutdown(); break;
    case SDL_KEYDOWN: on_key(v, e.key); break;
    case SDL_TEXTINPUT:
      map_text(e.text.text, codes);
      for (int code : codes) push_key(code);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED) v.dirty = true;
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:  // the texture's pixels are gone
      v.shown_valid = false;
      v.dirty = true;
      break;
    default:
      if (e.type == g_wake_event && e.user.code == kTitleChanged) {
        std::lock_guard lock(g_title_mutex);
        SDL_SetWindowTitle(v.window, g_title.c_str());
      } else if (e.type == g_wake_event) {
        v.dirty = true;
      }
  }
}

// How long the event wait may sleep: until the frame that is due, the
// cursor's next blink, or the end of a flash or beep; -1 for no limit.
int wait_ms(View& v, Clock::time_point now) {
  Clock::time_point until = Clock::time_point::max();
  if (v.dirty) until = v.last_frame + v.frame_period;
  if (v.snap->cursor_visible) until = std::min(until, v.next_blink);
  if (v.flash_until != Clock::time_point{}) until = std::min(until, v.flash_until);
  if (beep_playing(v.beep)) until = std::min(until, beep_end(v.beep));
  if (until == Clock::time_point::max()) return -1;
  if (until <= now) return 0;
  return static_cast<int>(std::chrono::ceil<milliseconds>(until - now).count());
}

void run(View& v) {
  v.next_blink = Clock::now() + kBlink;
  while (!g_stop.load()) {
    SDL_Event e;
    int timeout = wait_ms(v, Clock::now());
    if (wayland_watched()) timeout = timeout < 0 ? kDisplayCheckMs : std::min(timeout, kDisplayCheckMs);
    bool got = timeout < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, timeout);
    if (wayland_lost()) {
      // Nothing more to draw on; SDL is left as it is, since closing it
      // would talk to the connection that failed.
      display_lost();
      g_stop.store(true);
      return;
    }
    if (got) {
      on_event(v, e);
      while (SDL_PollEvent(&e)) on_event(v, e);
    }
    Clock::time_point now = Clock::now();
    if (now >= v.next_blink) {
      v.cursor_on = !v.cursor_on;
      v.next_blink = now + kBlink;
      if (v.snap->cursor_visible) v.dirty = true;
    }
    if (v.flash_until != Clock::time_point{} && now >= v.flash_until) {
      v.flash_until = {};
      v.dirty = true;
    }
    beep_tick(v.beep, now);
    if (v.dirty && now >= v.last_frame + v.frame_period) present(v, now);
  }
}

void thread_main(bool fullscreen, std::promise<std::string> opened) {
  pthread_setname_np(pthread_self(), "vantor-window");  // for top -H and the tests
  // Below the sampler where both want the processor: a frame can wait, a
  // step cannot. Threads made from here (the relay, a GL driver's) inherit it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kNice);
  View v;
  v.bells = bells_rung();
  std::string error = open_view(v, fullscreen);
  bool ok = error.empty();
  opened.set_value(std::move(error));
  if (ok) {
    g_relay = std::thread(relay);
    set_screen_change_hook(on_screen_change);
    run(v);
    set_screen_change_hook(nullptr);
    g_wake.release();  // g_stop is set: the relay ends
    g_relay.join();
  }
  if (!g_display_lost.load()) close_view(v);
}

}  // namespace

bool window_start(bool fullscreen) {
  if (g_active.load()) return true;
  std::string error;
  g_font = vga::vga_font(&error);
  if (!g_font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  std::promise<std::string> opened;
  std::future<std::string> result = opened.get_future();
  g_stop.store(false);
  g_thread = std::thread(thread_main, fullscreen, std::move(opened));
  error = result.get();
  if (!error.empty()) {
    g_thread.join();
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  set_start_mode_sink(page_sink);
  // The page starts as a terminal's screen would stand: with the start-up
  // notices that went to standard error.
  for (const std::string& notice : startup_notices()) {
    std::string line = notice + "\n";
    page_sink(line.data(), static_cast<unsigned>(line.size()));
  }
  for (int sig : kStopSignals) install(sig, window_on_stop_signal, SA_RESTART);
  for (int sig : kCrashSignals) install(sig, window_on_crash, SA_RESETHAND | SA_NODEFER);
  g_active.store(true);
  static bool atexit_set = false;
  if (!atexit_set) {
    atexit_set = true;
    std::atexit(window_stop);
  }
  return true;
}

void window_stop() {
  if (!g_active.exchange(false)) return;
  g_stop.store(true);
  set_start_mode_sink(plain_sink);
  if (g_display_lost.load()) {
    // The window thread may wait in Xlib's error handler for good: it can be
    // neither woken nor joined, and SDL cannot be closed. The process ends.
    g_wake.release();
    if (g_relay.joinable()) g_relay.detach();
    if (g_thread.joinable()) g_thread.detach();
    for (int sig : kStopSignals) sigaction(sig, &g_old_actions[sig], nullptr);
    return;
  }
  post(1);
  if (g_thread.get_id() == std::this_thread::get_id()) {
    g_thread.detach();
  } else if (g_thread.joinable()) {
    g_thread.join();
  }
  for (int sig : kStopSignals) sigaction(sig, &g_old_actions[sig], nullptr);
}

bool window_active() { return g_active.load(); }

bool window_display_lost() { return g_display_lost.load(); }

void window_title(const std::string& text) {
  {
    std::lock_guard lock(g_title_mutex);
    g_title = text;
  }
  // Not past a lost display: the event's wake-up would talk to it.
  if (g_active.load() && !g_display_lost.load()) post(kTitleChanged);
}

}  // namespace pc

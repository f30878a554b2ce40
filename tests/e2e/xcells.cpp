// Reads a window's pixels back from the X server and compares them, cell by
// cell, with the VGA font's glyphs; the window test drives it.
//
//   xcells WINDOW text COLUMNS                      every row as text
//   xcells WINDOW expect COLUMNS ROW COL ATTR TEXT  exact pixels of TEXT at
//                                                   (ROW, COL) in ATTR (hex)
//   xcells WINDOW wait SECONDS COLUMNS ROW COL ATTR TEXT
//   xcells WINDOW zoom LINES COLUMNS LINE COL SIZE ATTR TEXT
//                                   TEXT at (LINE, COL) of the zoom's text of
//                                   LINES x COLUMNS half-size cells, in glyphs
//                                   of SIZE cells across and down (1 or 2)
//   xcells WINDOW flash SECONDS                    exit 0 once the window's
//                   middle pixel shows its colour inverted (a bell without
//                   sound); "watching" on standard output once it has looked
//   xcells WINDOW close                            asks the window to close,
//                                                   as a window manager does
//   xcells 0 wm-state SECONDS COUNT                prints the first COUNT full
//                   screen requests that windows send to the window manager
//                   ("add fullscreen", "remove fullscreen"): Xvfb has none
//   xcells WINDOW ppm FILE                         the window's pixels as a PPM
//                                                   (for the README's pictures)
//   xcells WINDOW steps ENCSIM N COLUMNS ROW COL WIDTH
//                                   N one-step moves of X, each time from the
//                                   end of the encsim command to the change
//                                   of the cells; prints the median
// TEXT is UTF-8 and stands for its CP437 codes. Exits 0 on a match, 1 with
// the rows as read otherwise, 2 on a usage error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen/term/keys.h"
#include "platform/screen/vga/font.h"
#include "platform/screen/vga/pixels.h"
#include "platform/screen/window/layout.h"

extern char** environ;

namespace {

using namespace pc;
using Clock = std::chrono::steady_clock;

Display* g_dpy;
Window g_win;
const vga::Font* g_font;

// The window's size and the pixels of one part of it.
struct Image {
  int w = 0, h = 0;
  window::Rect part;
  std::vector<uint32_t> px;  // 0xRRGGBB
  uint32_t at(int x, int y) const {
    x -= part.x;
    y -= part.y;
    return x >= 0 && y >= 0 && x < part.w && y < part.h ? px[y * part.w + x] : 0xFF000000;
  }
};

// The whole window, or the part of it given.
Image grab(window::Rect part = {}) {
  XWindowAttributes a;
  XGetWindowAttributes(g_dpy, g_win, &a);
  Image img;
  img.w = a.width;
  img.h = a.height;
  if (part.w == 0) part = {0, 0, a.width, a.height};
  part.w = std::min(part.w, a.width - part.x);
  part.h = std::min(part.h, a.height - part.y);
  XImage* x = XGetImage(g_dpy, g_win, part.x, part.y, part.w, part.h, AllPlanes, ZPixmap);
  if (!x) return img;
  img.part = part;
  img.px.resize(static_cast<size_t>(part.w) * part.h);
  for (int y = 0; y < part.h; ++y)
    for (int xx = 0; xx < part.w; ++xx)
      img.px[y * part.w + xx] = x->bits_per_pixel == 32
                                    ? reinterpret_cast<const uint32_t*>(x->data + y * x->bytes_per_line)[xx] & 0xFFFFFF
                                    : XGetPixel(x, xx, y) & 0xFFFFFF;
  XDestroyImage(x);
  return img;
}

// Where a pixel of the 640x400 screen (or of a part of it) is drawn: the
// centre of its block in the window.
struct Mapping {
  window::Rect from{0, 0, vga::kScreenWidth, vga::kScreenHeight}, to;
  uint32_t pixel(const Image& img, int sx, int sy) const {
    int x = to.x + static_cast<int>((2LL * (sx - from.x) + 1) * to.w / (2LL * from.w));
    int y = to.y + static_cast<int>((2LL * (sy - from.y) + 1) * to.h / (2LL * from.h));
    return img.at(x, y);
  }
};

std::vector<uint8_t> cp437_of(const char* utf8) {
  std::vector<uint8_t> out;
  for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
    int n = *p < 0x80 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? *p : *p & (0x7F >> n);
    for (int i = 1; i < n && p[i]; ++i) cp = cp << 6 | (p[i] & 0x3F);
    p += n;
    out.push_back(cp < 0x80 ? static_cast<uint8_t>(cp) : static_cast<uint8_t>(term::key_from_unicode(cp)));
  }
  return out;
}

// The cell (row, col from 1) as the window shows it, matched to the first
// glyph that fits it in some pair of colours; '?' when none does.
char decode(const Image& img, const Mapping& m, int columns, int row, int col) {
  int w = vga::cell_width(columns), scale = w / vga::kGlyphWidth;
  int x0 = (col - 1) * w, y0 = (row - 1) * vga::kGlyphHeight;
  static const std::vector<int> order = [] {
    std::vector<int> o;
    for (int c = 0x20; c < 0x7F; ++c) o.push_back(c);
    for (int c = 0x80; c < 0x100; ++c) o.push_back(c);
    for (int c = 1; c < 0x20; ++c) o.push_back(c);
    return o;
  }();
  for (int code : order) {
    uint32_t on = 0xFF000000, off = 0xFF000000;
    bool fits = true;
    for (int y = 0; y < vga::kGlyphHeight && fits; ++y)
      for (int x = 0; x < w && fits; ++x) {
        uint32_t p = m.pixel(img, x0 + x, y0 + y);
        uint32_t& want = vga::glyph_pixel(*g_font, static_cast<uint8_t>(code), x / scale, y) ? on : off;
        if (want == 0xFF000000) want = p;
        fits = want == p;
      }
    if (fits) return code < 0x80 ? static_cast<char>(code) : '#';
  }
  return '?';
}

void print_rows(const Image& img, const Mapping& m, int columns) {
  for (int r = 1; r <= kScreenRows; ++r) {
    std::string line;
    for (int c = 1; c <= columns; ++c) line.push_back(decode(img, m, columns, r, c));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%2d|%s\n", r, line.c_str());
  }
}

// The pixels of `text` at (row, col) in `attr`, exactly as the font draws
// them; with `size` 2 each glyph takes two cells across and two down, every
// pixel doubled both ways (the zoom's full-size glyphs).
bool matches(const Image& img, const Mapping& m, int columns, int row, int col, uint8_t attr,
             const std::vector<uint8_t>& text, std::string& why, int size = 1) {
  int w = vga::cell_width(columns) * size, h = vga::kGlyphHeight * size;
  std::vector<uint32_t> cell(static_cast<size_t>(w) * vga::kGlyphHeight);
  for (size_t i = 0; i < text.size(); ++i) {
    vga::draw_cell(*g_font, Cell{text[i], attr}, w, false, cell.data(), w);
    int x0 = (col - 1) * vga::cell_width(columns) + static_cast<int>(i) * w, y0 = (row - 1) * vga::kGlyphHeight;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t got = m.pixel(img, x0 + x, y0 + y), want = cell[(y / size) * w + x] & 0xFFFFFF;
        if (got != want) {
          char buf[160];
          std::snprintf(buf, sizeof buf, "column %d, glyph pixel %d,%d: %06X, not %06X", col + static_cast<int>(i),
                        x, y, got, want);
          why = buf;
          return false;
        }
      }
  }
  return true;
}

Mapping whole_screen(const Image& img) {
  Mapping m;
  m.to = window::fit_screen(img.w, img.h);
  return m;
}

int check(const char* what, int seconds, int columns, int row, int col, const char* attr, const char* text,
          Mapping (*map)(const Image&, void*), void* ctx, int size = 1) {
  std::vector<uint8_t> codes = cp437_of(text);
  auto attr_value = static_cast<uint8_t>(std::strtoul(attr, nullptr, 16));
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  std::string why;
  Image img;
  do {
    img = grab();
    if (matches(img, map(img, ctx), columns, row, col, attr_value, codes, why, size)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (Clock::now() < end);
  std::printf("%s: \"%s\" in %s at row %d, column %d is not shown: %s\n", what, text, attr, row, col, why.c_str());
  print_rows(img, whole_screen(img), columns);
  return 1;
}

Mapping screen_map(const Image& img, void*) { return whole_screen(img); }

struct ZoomArgs {
  int lines, columns;
};
// The zoom's text, LINES x COLUMNS cells of 8x16 pixels, where the window
// draws it.
Mapping zoom_map(const Image& img, void* ctx) {
  auto* z = static_cast<ZoomArgs*>(ctx);
  return Mapping{{0, 0, z->columns * vga::kGlyphWidth, z->lines * vga::kGlyphHeight},
                 window::zoom_place(z->lines, z->columns, img.w, img.h)};
}

std::vector<uint32_t> region(const Image& img, const Mapping& m, int columns, int row, int col, int width) {
  std::vector<uint32_t> out;
  int w = vga::cell_width(columns);
  for (int y = 0; y < vga::kGlyphHeight; ++y)
    for (int x = 0; x < width * w; ++x) out.push_back(m.pixel(img, (col - 1) * w + x, (row - 1) * vga::kGlyphHeight + y));
  return out;
}

int steps(const char* encsim, int n, int columns, int row, int col, int width) {
  std::vector<double> after_command, whole;
  Mapping m = whole_screen(grab());
  int w = vga::cell_width(columns);
  window::Rect cells{m.to.x + (col - 1) * w * m.to.w / m.from.w, m.to.y + (row - 1) * vga::kGlyphHeight * m.to.h / m.from.h,
                     width * w * m.to.w / m.from.w + 1, vga::kGlyphHeight * m.to.h / m.from.h + 1};
  for (int i = 0; i < n; ++i) {
    Image img = grab(cells);
    std::vector<uint32_t> before = region(img, m, columns, row, col, width);
    const char* argv[] = {encsim, "move", "x", "1", "100000", nullptr};
    Clock::time_point t0 = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, encsim, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 2;
    int status;
    waitpid(pid, &status, 0);
    Clock::time_point t1 = Clock::now();
    Clock::time_point t2;
    for (;;) {
      img = grab(cells);
      t2 = Clock::now();
      if (region(img, m, columns, row, col, width) != before) break;
      if (t2 - t1 > std::chrono::seconds(5)) {
        std::printf("step %d: the cells did not change\n", i);
        return 1;
      }
    }
    after_command.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    whole.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("steps %d: from encsim's return to the pixels median %.1f ms (max %.1f); "
              "from its start %.1f ms\n",
              n, median(after_command), *std::max_element(after_command.begin(), after_command.end()),
              median(whole));
  return 0;
}

int flash(int seconds) {
  XWindowAttributes a;
  XGetWindowAttributes(g_dpy, g_win, &a);
  window::Rect middle{a.width / 2, a.height / 2, 1, 1};
  uint32_t normal = grab(middle).at(middle.x, middle.y);
  std::printf("watching\n");
  std::fflush(stdout);
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (grab(middle).at(middle.x, middle.y) == (normal ^ 0xFFFFFF)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("no flash: the middle stayed %06X\n", normal);
  return 1;
}

// WM_DELETE_WINDOW, the request a window manager sends for the close button.
int close_window() {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = g_win;
  e.xclient.message_type = XInternAtom(g_dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(g_dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(g_dpy, g_win, False, NoEventMask, &e);
  XSync(g_dpy, False);
  return 0;
}

// The _NET_WM_STATE client messages sent to the root window, which a window
// manager would act on.
int watch_wm_state(int seconds, int count) {
  Atom state = XInternAtom(g_dpy, "_NET_WM_STATE", False), full = XInternAtom(g_dpy, "_NET_WM_STATE_FULLSCREEN", False);
  XSelectInput(g_dpy, DefaultRootWindow(g_dpy), SubstructureNotifyMask);
  XSync(g_dpy, False);
  std::printf("watching\n");
  std::fflush(stdout);
  Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  while (count > 0 && Clock::now() < end) {
    if (!XPending(g_dpy)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent e;
    XNextEvent(g_dpy, &e);
    if (e.type != ClientMessage || e.xclient.message_type != state) continue;
    if (static_cast<Atom>(e.xclient.data.l[1]) != full && static_cast<Atom>(e.xclient.data.l[2]) != full) continue;
    std::printf("%s fullscreen\n", e.xclient.data.l[0] == 1 ? "add" : e.xclient.data.l[0] == 0 ? "remove" : "toggle");
    std::fflush(stdout);
    --count;
  }
  return count == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string error;
  g_font = vga::vga_font(&error);
  if (!g_font) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  g_dpy = XOpenDisplay(nullptr);
  if (!g_dpy) {
    std::fprintf(stderr, "xcells: no X display\n");
    return 2;
  }
  g_win = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  std::string cmd = argv[2];
  auto num = [&](int i) { return std::atoi(argv[i]); };
  if (cmd == "close") return close_window();
  if (cmd == "flash" && argc == 4) return flash(num(3));
  if (cmd == "wm-state" && argc == 5) return watch_wm_state(num(3), num(4));
  if (cmd == "text" && argc == 4) {
    Image img = grab();
    print_rows(img, whole_screen(img), num(3));
    return 0;
  }
  if (cmd == "expect" && argc == 8) return check("expect", 0, num(3), num(4), num(5), argv[6], argv[7], screen_map, nullptr);
  if (cmd == "wait" && argc == 9)
    return check("wait", num(3), num(4), num(5), num(6), argv[7], argv[8], screen_map, nullptr);
  if (cmd == "zoom" && argc == 10) {
    ZoomArgs z{num(3), num(4)};
    // 80 columns: cells 8 pixels wide, as the zoom's half-size cells are.
    return check("zoom", 5, 80, num(5), num(6), argv[8], argv[9], zoom_map, &z, num(7));
  }
  if (cmd == "ppm" && argc == 4) {
    Image img = grab();
    FILE* f = std::fopen(argv[3], "wb");
    if (!f) return 1;
    std::fprintf(f, "P6\n%d %d\n255\n", img.part.w, img.part.h);
    for (uint32_t p : img.px) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
  }
  if (cmd == "steps" && argc == 9) return steps(argv[3], num(4), num(5), num(6), num(7), num(8));
  std::fprintf(stderr, "xcells: usage error\n");
  return 2;
}

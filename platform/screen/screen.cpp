// The PC text screen: cell buffer and screen-library state.
//
// All state sits behind one mutex: the main flow writes, the renderer thread
// copies the buffer with screen_snapshot(). Every change bumps a generation
// counter so that an idle screen costs the renderer one compare.
//
// Text position: (row, col) inside the window, counted from 1. After a
// character is written in the window's last column the column stands one
// past the edge (col == width + 1): the wrap to the next row happens only
// when the next character arrives, so writing the window's very last cell
// does not scroll. position_col() and the cursor report such a column as the
// last one.
#include "platform/screen/screen.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace pc {
namespace {

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kDefaultAttr = 0x07;  // light grey on black
constexpr size_t kStartOutputLimit = 1 << 20;

struct Screen {
  VideoMode mode = VideoMode::start;
  int columns = kMaxColumns;
  Cell cells[kScreenRows][kMaxColumns];
  // Window in screen coordinates, inclusive.
  int top = 1, left = 1, bottom = kScreenRows, right = kMaxColumns;
  int row = 1, col = 1;  // within the window
  uint8_t fg = 7, bg = 0;
  bool cursor_visible = true;
  uint64_t generation = 1;
  uint64_t bells = 0;
  bool model_shown = false;
  ReadoutModel model = {};
  StartModeSink sink = nullptr;
  std::string start_output;

  Screen() {
    for (auto& line : cells)
      for (auto& cell : line) cell = Cell{' ', 0x07};
  }
};

std::mutex g_mutex;
Screen g;
std::atomic<ScreenChangeHook> g_change_hook{nullptr};

// Every change of what a renderer shows; with g_mutex held.
void changed() {
  ++g.generation;
  if (ScreenChangeHook hook = g_change_hook.load(std::memory_order_acquire)) hook();
}

int width() { return g.right - g.left + 1; }
int height() { return g.bottom - g.top + 1; }
uint8_t current_attr() { return static_cast<uint8_t>(g.bg << 4 | g.fg); }

void fill_cells(uint8_t ch, uint8_t attr) {
  for (auto& line : g.cells)
    for (auto& cell : line) cell = Cell{ch, attr};
}

void reset_mode_state(VideoMode mode) {
  if (mode != g.mode) g.model_shown = false;
  g.mode = mode;
  g.columns = mode == VideoMode::text40 ? 40 : kMaxColumns;
  fill_cells(kBlank, kDefaultAttr);
  g.top = 1;
  g.left = 1;
  g.bottom = kScreenRows;
  g.right = g.columns;
  g.row = 1;
  g.col = 1;
  g.fg = 7;
  g.bg = 0;
  // Setting a mode through the video BIOS restores the normal cursor shape,
  // so the cursor is visible again, whatever it was before.
  g.cursor_visible = true;
  changed();
}

// Moves the window's rows up by one; the new bottom row is blank in `attr`.
void scroll_up(uint8_t attr) {
  for (int r = g.top; r < g.bottom; ++r)
    for (int c = g.left; c <= g.right; ++c) g.cells[r - 1][c - 1] = g.cells[r][c - 1];
  for (int c = g.left; c <= g.right; ++c) g.cells[g.bottom - 1][c - 1] = Cell{kBlank, attr};
}

// How each path blanks the row a scroll brings in: the library uses its
// current colours; the standard output stream (the BIOS teletype) takes the
// attribute found at the start of the window's bottom row.
enum class Path { library, stream };

uint8_t scroll_attr(Path path) {
  if (path == Path::library) return current_attr();
  return g.cells[g.bottom - 1][g.left - 1].attr;
}

void next_row(Path path) {
  g.col = 1;
  if (g.row < height()) {
    ++g.row;
  } else {
    scroll_up(scroll_attr(path));
    g.row = height();
  }
}

void put_char(uint8_t ch, Path path) {
  switch (ch) {
    case 7:
      ++g.bells;
      return;
    case 8:
      if (g.col > 1) --g.col;
      return;
    case '\n':
      next_row(path);
      return;
    case '\r':
      g.col = 1;
      return;
    default:
      break;
  }
  if (g.col > width()) next_row(path);
  Cell& cell = g.cells[g.top + g.row - 2][g.left + g.col - 2];
  cell.ch = ch;
  if (path == Path::library) cell.attr = current_attr();
  ++g.col;
}

// Start mode: the text goes to the terminal's ordinary screen as it is,
// except the bell, which is counted like every other bell.
void write_start_mode(const char* text, std::string& out) {
  for (const char* p = text; *p; ++p) {
    if (*p == 7)
      ++g.bells;
    else
      out.push_back(*p);
  }
}

void write(const char* text, Path path) {
  if (!text) return;
  std::string start_text;
  StartModeSink sink = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (g.mode == VideoMode::start) {
      write_start_mode(text, start_text);
      sink = g.sink;
      if (!sink) {
        if (g.start_output.size() + start_text.size() > kStartOutputLimit) g.start_output.clear();
        g.start_output += start_text;
      }
    } else {
      for (const char* p = text; *p; ++p) put_char(static_cast<uint8_t>(*p), path);
    }
    changed();
  }
  // Outside the lock: the sink writes to the terminal and may take time.
  if (sink && !start_text.empty()) sink(start_text.data(), static_cast<unsigned>(start_text.size()));
}

std::string format(const char* fmt, va_list args) {
  char small[1024];
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

int clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void set_video_mode(VideoMode mode) {
  std::lock_guard lock(g_mutex);
  reset_mode_state(mode);
}

VideoMode video_mode() {
  std::lock_guard lock(g_mutex);
  return g.mode;
}

int screen_columns() {
  std::lock_guard lock(g_mutex);
  return g.columns;
}

// The blink bit (16 and up in the library's numbering) is not shown by a
// terminal: only the 16 colours count.
void text_color(int color) {
  std::lock_guard lock(g_mutex);
  g.fg = static_cast<uint8_t>(color & 0x0F);
}

void text_background(int color) {
  std::lock_guard lock(g_mutex);
  g.bg = static_cast<uint8_t>(color & 0x07);  // modulo 8, also for negatives
}

int current_text_color() {
  std::lock_guard lock(g_mutex);
  return g.fg;
}

int current_text_background() {
  std::lock_guard lock(g_mutex);
  return g.bg;
}

// As the PC library does, a window with swapped corners or corners off the
// screen is ignored.
void set_window(int top, int left, int bottom, int right) {
  std::lock_guard lock(g_mutex);
  if (top < 1 || left < 1 || bottom > kScreenRows || right > g.columns) return;
  if (top > bottom || left > right) return;
  g.top = top;
  g.left = left;
  g.bottom = bottom;
  g.right = right;
  g.row = 1;
  g.col = 1;
  changed();
}

void clear_window() {
  std::lock_guard lock(g_mutex);
  const Cell blank{kBlank, current_attr()};
  for (int r = g.top; r <= g.bottom; ++r)
    for (int c = g.left; c <= g.right; ++c) g.cells[r - 1][c - 1] = blank;
  g.row = 1;
  g.col = 1;
  changed();
}

// A position beyond the window (also 0 or negative) lands on the window's
// nearest row and column.
void set_position(int row, int col) {
  std::lock_guard lock(g_mutex);
  g.row = clamp(row, 1, height());
  g.col = clamp(col, 1, width());
  changed();
}

int position_row() {
  std::lock_guard lock(g_mutex);
  return g.row;
}

int position_col() {
  std::lock_guard lock(g_mutex);
  return g.col > width() ? width() : g.col;
}

void hide_cursor() {
  std::lock_guard lock(g_mutex);
  g.cursor_visible = false;
  changed();
}

void show_cursor() {
  std::lock_guard lock(g_mutex);
  g.cursor_visible = true;
  changed();
}

void write_text(const char* text) { write(text, Path::library); }

void write_textf(const char* format_text, ...) {
  va_list args;
  va_start(args, format_text);
  std::string text = format(format_text, args);
  va_end(args);
  write(text.c_str(), Path::library);
}

void out_text(const char* text) { write(text, Path::stream); }

void out_textf(const char* format_text, ...) {
  va_list args;
  va_start(args, format_text);
  std::string text = format(format_text, args);
  va_end(args);
  write(text.c_str(), Path::stream);
}

// The renderer reads the buffer itself; nothing is held back.
void out_flush() {}

void bell() {
  std::lock_guard lock(g_mutex);
  ++g.bells;
  changed();
}

void readout_model_set(const ReadoutModel& model) {
  std::lock_guard lock(g_mutex);
  if (g.model_shown && std::memcmp(&g.model, &model, sizeof model) == 0) return;
  g.model = model;
  g.model_shown = true;
  changed();
}

void readout_model_clear() {
  std::lock_guard lock(g_mutex);
  if (!g.model_shown) return;
  g.model_shown = false;
  changed();
}

bool screen_snapshot(ScreenSnapshot& out, uint64_t& generation) {
  std::lock_guard lock(g_mutex);
  if (generation == g.generation) return false;
  generation = g.generation;
  out.mode = g.mode;
  out.columns = g.columns;
  out.cursor_visible = g.cursor_visible;
  out.cursor_row = g.top + g.row - 1;
  out.cursor_col = g.left + (g.col > width() ? width() : g.col) - 1;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kMaxColumns; ++c) out.cells[r][c] = g.cells[r][c];
  out.model_shown = g.model_shown;
  if (g.model_shown) out.model = g.model;
  return true;
}

Cell screen_cell(int row, int col) {
  std::lock_guard lock(g_mutex);
  if (row < 1 || row > kScreenRows || col < 1 || col > kMaxColumns) return Cell{0, 0};
  return g.cells[row - 1][col - 1];
}

void set_screen_change_hook(ScreenChangeHook hook) { g_change_hook.store(hook, std::memory_order_release); }

void set_start_mode_sink(StartModeSink sink) {
  std::lock_guard lock(g_mutex);
  g.sink = sink;
}

const char* start_mode_output() {
  std::lock_guard lock(g_mutex);
  return g.start_output.c_str();
}

uint64_t bells_rung() {
  std::lock_guard lock(g_mutex);
  return g.bells;
}

void screen_reset() {
  std::lock_guard lock(g_mutex);
  reset_mode_state(VideoMode::start);
  g.model_shown = false;
  g.bells = 0;
  g.sink = nullptr;
  g.start_output.clear();
}

}  // namespace pc

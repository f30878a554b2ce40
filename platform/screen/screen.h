// platform/screen/: cells and keys. The cell buffer, the key queue, the
// views' start and stop, the headless view, and each renderer in a folder
// of its own (term/, window/, serve/, vga/). Stands on platform/os/ only
// (never on pc/ or lpt/).
//
// The PC text screen: a cell buffer (CP437 character + attribute) with the
// state of the screen library: video mode, text window, colours, position
// and cursor. Rows and columns count from 1, relative to the text window; a
// position beyond the window is drawn on its nearest row or column.
//
// Two ways to write text:
//  - write_text(): the screen library, in the current colours;
//  - out_text(): the standard output stream, at the current position,
//    keeping the colours already in the cells.
// On both, text reaching the window's right edge continues at column 1 of the
// next row, "\n" does the same, and the window scrolls up only when a
// character needs a row below its last one. Code 7 rings the bell.
#pragma once
#include <cstdint>

namespace pc {

enum class VideoMode { start, text80, text40 };

// The sixteen text colours; backgrounds take 0-7.
constexpr int kBlack = 0;
constexpr int kBlue = 1;
constexpr int kGreen = 2;
constexpr int kCyan = 3;
constexpr int kRed = 4;
constexpr int kMagenta = 5;
constexpr int kBrown = 6;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kLightMagenta = 13;
constexpr int kYellow = 14;
constexpr int kWhite = 15;

constexpr int kScreenRows = 25;
constexpr int kMaxColumns = 80;

// Sets the mode: clears the screen, window to the whole screen, colours to
// light grey on black, position (1, 1), cursor shown (a mode set restores the
// normal cursor shape). `start` is the terminal's ordinary screen, which the
// cell buffer does not hold: text written in it goes to the start-mode sink.
void set_video_mode(VideoMode mode);
VideoMode video_mode();
int screen_columns();  // 80, 40; 80 in the start mode

void text_color(int color);       // 0-15 (higher bits, such as blink, dropped)
void text_background(int color);  // taken modulo 8
// The colours as the two above left them (so that a note drawn in passing
// can put them back).
int current_text_color();
int current_text_background();
void set_window(int top, int left, int bottom, int right);  // screen coords
void clear_window();  // in the current background; position (1, 1)
void set_position(int row, int col);
// Within the window. After a write into the window's last column the next
// character goes to the next row; until then the column reads as the last.
int position_row();
int position_col();
void hide_cursor();
void show_cursor();  // a thin line in the cell's last scan line

void write_text(const char* text);
void write_textf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_text(const char* text);
void out_textf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_flush();
void bell();

// What the readout shows, as a model for views that draw it their own way
// (enlarged in the window, sized to a phone's screen on the served page).
// Texts are CP437, as in the cells, and end at their first zero. The model
// stays until cleared or until the video mode changes; a view shows it only
// while it is set. Setting the model it already holds changes nothing, so a
// screen can set it on every redraw.
constexpr int kModelAxes = 3;
constexpr int kModelSpeedLines = 3;
constexpr int kModelMessageLines = 5;
struct ModelAxis {
  char letter;       // 'X', 'Y' or 'Z'
  char value[16];    // as in its field, without the field's padding
  char unit[4];      // "in", "mm", "\xF8" (degrees); empty when not known
  char markers[16];  // the axis's status letters and revolutions, "C B", "20 R", "D T3"
  char errors[8];    // "E12"; empty while the count is not shown
  uint8_t attr;      // the value's colours
};
struct ReadoutModel {
  char title[24];   // the coordinate set, "Master Mode"
  char holes[40];   // the hole line while a pattern runs, else empty
  ModelAxis axes[kModelAxes];
  char speed[kModelSpeedLines][41];  // the speed lines while shown, else empty
  char touch[41];   // the latched probe touch while there is one, else empty
  // The question or message below the axes, a line a row as the screen
  // shows it (without the row's leading and trailing blanks), else empty.
  char message[kModelMessageLines][41];
  // A question waits for its answer from the keyboard: keys from elsewhere
  // would answer it, so views that send keys hold them back.
  bool asking;
};
void readout_model_set(const ReadoutModel& model);
void readout_model_clear();

// The buffer as renderers and tests see it.
struct Cell {
  uint8_t ch;    // CP437
  uint8_t attr;  // background << 4 | foreground
};
struct ScreenSnapshot {
  VideoMode mode;
  int columns;
  bool cursor_visible;
  int cursor_row, cursor_col;  // screen coordinates, from 1
  Cell cells[kScreenRows][kMaxColumns];
  bool model_shown;
  ReadoutModel model;
};
// Copies the buffer when it changed since `generation` (updating it) and
// answers true; false when nothing changed.
bool screen_snapshot(ScreenSnapshot& out, uint64_t& generation);
Cell screen_cell(int row, int col);  // screen coordinates (tests)
// Called on the writing thread, with the screen's lock held, whenever the
// generation changes: a renderer that sleeps until there is something to
// draw is woken by it. It must be quick and call no screen function.
using ScreenChangeHook = void (*)();
void set_screen_change_hook(ScreenChangeHook hook);
// Bells rung since start (code 7 on either path, in any mode, and bell());
// each bumps the snapshot generation. Text written while in the start mode
// goes to this sink (the terminal's ordinary screen) as CP437 bytes, without
// its bells; nullptr keeps it in a buffer that tests read with
// start_mode_output(). The sink is called on the writing thread.
using StartModeSink = void (*)(const char* text, unsigned length);
void set_start_mode_sink(StartModeSink sink);
const char* start_mode_output();
uint64_t bells_rung();
// Everything back to the state at start (tests).
void screen_reset();

}  // namespace pc

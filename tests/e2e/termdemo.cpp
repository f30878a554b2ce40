// A small program on the platform's terminal for the end-to-end test: it
// draws a known screen in the 80- and 40-column modes and echoes every key
// it reads. Keys: w 40 columns, e 80 columns, s the ordinary screen, b bell,
// k a crash (SIGSEGV).
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/shutdown.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/views.h"

namespace {

using namespace pc;

constexpr int kEchoRow = 22;
std::string g_keys;  // names of the keys read, newest last

// $TERMDEMO_LOG, when set, learns the process id and that the shutdown ran:
// the test reads it when the terminal has gone away.
void log_line(const char* text) {
  if (const char* log = std::getenv("TERMDEMO_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fputs(text, f);
      std::fclose(f);
    }
  }
}

void on_shutdown() {
  log_line("shutdown\n");
  set_video_mode(VideoMode::start);
  // Straight to the terminal, as a shutdown's error messages are.
  terminal_sync();
  std::fputs("termdemo: stderr after the switch\n", stderr);
  out_text("termdemo: terminal restored\n");
  terminal_stop();
  std::exit(0);
}

// Runs inside the signal handler, after the terminal was restored.
void on_crash() {
  const char text[] = "termdemo: crash hook\n";
  ssize_t r = write(STDOUT_FILENO, text, sizeof text - 1);
  (void)r;
}

std::string extended_name(int code) {
  static const struct {
    int code;
    const char* name;
  } kNames[] = {{71, "Home"}, {72, "Up"},   {73, "PgUp"}, {75, "Left"}, {77, "Right"},
                {79, "End"},  {80, "Down"}, {81, "PgDn"}, {82, "Ins"},  {83, "Del"}};
  if (code >= 59 && code <= 68) return "F" + std::to_string(code - 58);
  for (const auto& n : kNames)
    if (n.code == code) return n.name;
  return "0:" + std::to_string(code);
}

std::string key_name(int code) {
  if (code == 0) return extended_name(read_key());
  if (code == 27) return "Esc";
  if (code == 13) return "Enter";
  if (code == 8) return "BS";
  if (code >= 1 && code <= 26) return std::string("^") + static_cast<char>('A' + code - 1);
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  return "#" + std::to_string(code);
}

void row_of(int row, int width, char left, char mid, char right) {
  std::string line(static_cast<size_t>(width), mid);
  line.front() = left;
  line.back() = right;
  set_position(row, 1);
  write_text(line.c_str());
}

void show_keys() {
  int width = screen_columns();
  std::string text = "Keys: " + g_keys;
  if (static_cast<int>(text.size()) > width - 1) text = text.substr(text.size() - (width - 1));
  text_color(7);
  text_background(0);
  set_position(kEchoRow, 1);
  write_text(std::string(static_cast<size_t>(width - 1), ' ').c_str());
  set_position(kEchoRow, 1);
  write_text(text.c_str());
}

void draw80() {
  set_video_mode(VideoMode::text80);
  hide_cursor();
  text_color(15);
  text_background(1);
  row_of(1, 80, '\xC9', '\xCD', '\xBB');
  for (int r = 2; r <= 4; ++r) row_of(r, 80, '\xBA', ' ', '\xBA');
  row_of(5, 80, '\xC8', '\xCD', '\xBC');
  text_color(14);
  set_position(3, 3);
  write_text("Terminal demo 80x25");
  text_background(0);
  set_position(7, 1);
  text_color(4);
  write_text("Red");
  text_color(9);
  write_text(" LightBlue");
  text_color(2);
  write_text(" Green \x10 \xF8");
  show_keys();
}

void draw40() {
  set_video_mode(VideoMode::text40);
  text_color(14);
  text_background(1);
  set_position(1, 1);
  write_text("Forty columns");
  text_color(7);
  text_background(0);
  row_of(2, 40, '\xDA', '\xC4', '\xBF');
  show_keys();
  set_position(kEchoRow + 1, 1);
  show_cursor();
}

}  // namespace

int main() {
  if (!terminal_start()) return 1;
  log_line(("pid " + std::to_string(getpid()) + "\n").c_str());
  set_shutdown_hook(on_shutdown);
  set_crash_hook(on_crash);
  out_text("termdemo: start\n");
  out_text("termdemo: open line");  // the cursor must come back after it
  draw80();
  for (;;) {
    int code = read_key();
    std::string name = key_name(code);
    if (video_mode() == VideoMode::start) {
      out_text(("termdemo: key " + name + "\n").c_str());
    }
    g_keys += (g_keys.empty() ? "" : " ") + name;
    if (name == "w") {
      draw40();
    } else if (name == "e") {
      draw80();
    } else if (name == "s") {
      set_video_mode(VideoMode::start);
      out_text("termdemo: ordinary screen\n");
    } else if (name == "b") {
      write_text("\a");
    } else if (name == "k") {
      std::raise(SIGSEGV);
    }
    if (video_mode() != VideoMode::start) show_keys();
  }
}

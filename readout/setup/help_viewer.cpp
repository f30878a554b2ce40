// The help viewer: quad.hlp, 22 lines a page, moved with the arrow and page
// keys. The file's first two lines are never shown.
#include "readout/setup/help_viewer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/os/data_files.h"
#include "platform/os/file_reason.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/display/setup_text.h"

namespace {

using namespace setup;

constexpr const char* kHelpFile = "quad.hlp";
constexpr int kLineChars = 74;  // one read: a line buffer of 75 bytes
constexpr int kPageLines = 22;
constexpr int kFirstPage = 23;  // index of the last line of the first page

// Reads at most 74 characters of one line, with its line end, as a text-mode
// read does: a CR before the LF is dropped. Answers the number of characters
// read, 0 at end of file.
int read_help_line(std::FILE* file, char (&line)[kLineChars + 1]) {
  int length = 0;
  while (length < kLineChars) {
    int c = std::fgetc(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::fgetc(file);
      if (next == '\n') c = '\n';
      else if (next != EOF) std::ungetc(next, file);
    }
    line[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  line[length] = '\0';
  return length;
}

// Writes one line from column 1 of `row`. The bytes the screen would act on
// instead of showing (NUL, bell, backspace, a lone carriage return) show as
// blanks, so that a binary file neither ends a line early, nor rings, nor
// writes over what it showed. The line end is not written: the next line is
// placed on its own row anyway, and a line end after a long last line would
// scroll the whole page up.
void show_line(int row, char (&line)[kLineChars + 1], int length) {
  if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  for (int i = 0; i < length; ++i) {
    const char c = line[i];
    if (c == '\0' || c == '\a' || c == '\b' || c == '\r') line[i] = ' ';
  }
  pc::set_position(row, 1);
  pc::write_text(line);
}

void draw_frame() {
  pc::hide_cursor();
  pc::set_video_mode(pc::VideoMode::text80);
  // Selecting the mode brings the cursor back, as the video BIOS does; the
  // page is read, not typed into.
  pc::hide_cursor();
  pc::text_background(pc::kLightBlue);
  pc::clear_window();
  pc::text_background(pc::kWhite);
  blank(25, 1, 80);
  pc::text_background(pc::kLightBlue);
  blank(24, 1, 80);
  pc::text_background(pc::kWhite);
  blank(1, 1, 80);
  pc::text_color(pc::kBlack);
  write_at(1, 38, "HELP");
  write_at(25, 1, "      Up & Down arrow keys        PgUp        PgDn        Esc to return...  ");
  pc::text_color(pc::kYellow);
  pc::write_text(" ");
  pc::set_window(2, 10, 24, 70);
  pc::text_background(pc::kLightBlue);
  pc::clear_window();
}

// Lines with indices position - 21 to position, at window rows 1 to 22.
// Rows past the end of the file stay blank.
void draw_page(std::FILE* file, int16_t position) {
  std::rewind(file);
  pc::clear_window();
  char line[kLineChars + 1];
  int first = position - (kPageLines - 1);
  for (int index = 0; index <= position; ++index) {
    const int length = read_help_line(file, line);
    if (length == 0) break;
    if (index >= first) show_line(index - first + 1, line, length);
  }
}

int read_code() {
  int key = pc::read_key();
  if (key == 0) key = pc::read_key();
  return key;
}

}  // namespace

void help_viewer() {
  draw_frame();
  pc::set_position(11, 1);
  std::FILE* file = pc::open_data(kHelpFile);
  if (file == nullptr) {
    const int error = errno;
    pc::write_text("                 File does not exist");
    pc::write_text("\n");
    pc::write_text("                    Press any key to continue...");
    // Which file, where it was looked for, and why, on the row below.
    pc::write_text("\n");
    pc::write_text(pc::file_reason(kHelpFile, pc::data_folders(), error).c_str());
    // An extended key whole, so that its second code is not left for the
    // caller to take as a key of its own.
    pc::wait_key();
    return;
  }
  int16_t position = 2;
  for (;;) {
    if (position <= kFirstPage) position = kFirstPage;
    draw_page(file, position);
    int key = read_code();
    while (key != pc::kKeyEsc && key != pc::kKeyDown && key != pc::kKeyUp && key != pc::kKeyPgDn &&
           key != pc::kKeyPgUp) {
      pc::write_text("\a");
      key = read_code();
    }
    if (key == pc::kKeyEsc) break;
    if (key == pc::kKeyDown) position = static_cast<int16_t>(position + 1);
    if (key == pc::kKeyUp) position = static_cast<int16_t>(position - 1);
    if (key == pc::kKeyPgDn) position = static_cast<int16_t>(position + 21);
    if (key == pc::kKeyPgUp) position = static_cast<int16_t>(position - 21);
  }
  std::fclose(file);
}

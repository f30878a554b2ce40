/*
 * Builds the program's framed texts and writes them to the console one line at a time, with
 * nothing kept between calls. Borders and text rows share one width, so any sequence of them
 * stacks into a box. The two help texts go through one routine that puts the banner above them and
 * the contact panel below. The banner leaves its box open, so whatever is printed after it has to
 * supply the next border. The warning draws a complete box of its own and then waits for a key.
 */
#include "portspeed/boxes.h"

#include <cstring>

#include "platform/os/console.h"

void box_border(char left, char right, bool line_feed) {
  // Room for both corners, the 77 line characters and a line feed, 80 bytes in all. There is no
  // terminating zero, so the length has to be passed on: 80 with the line feed, 79 without it.
  char line[box::inner_width + 3];
  line[0] = left;
  std::memset(line + 1, box::horizontal, box::inner_width);
  line[box::inner_width + 1] = right;
  line[box::inner_width + 2] = '\n';
  pc::con_write(line, sizeof line - (line_feed ? 0 : 1));
}

void box_text(const char* text, bool line_feed) {
  // The width pads a short text but does not cut a long one: a text of 80 characters would push
  // the right bar three places out. The text is an argument and not the format, so a percent sign
  // in it prints as it stands.
  pc::con_printf("%c%-77s%c%s", box::vertical, text, box::vertical, line_feed ? "\n" : "");
}

namespace {

void box_texts(const char* const* lines, int count) {
  for (int i = 0; i < count; i++) box_text(lines[i]);
}

// Closes the usage and long help boxes; its last line has no line feed.
void show_contact_panel() {
  box_border(box::left_tee, box::right_tee);
  box_text(" Free to copy and use. It reads the given port only and never writes to it.");
  box_text(" Questions and reports: to whoever supplied this copy, with the full output.");
  box_border(box::bottom_left, box::bottom_right, false);
}

// The usage and the long help: the banner, a junction, the lines, the panel.
void show_help_box(const char* const* lines, int count) {
  show_banner();
  box_border(box::left_tee, box::right_tee);
  box_texts(lines, count);
  show_contact_panel();
}

}  // namespace

void show_banner() {
  box_border(box::top_left, box::top_right);
  box_text(" Parallel Port IO Performance Test, v1.00 (931225). Use PEXMO ? for help.");
  box_text(" Part of the machine tool readout package: a timing tool for parallel ports.");
}

void show_usage() {
  static const char* const lines[] = {
      " Usage:  Pexmo <port base address> [ Raw | Table | Chart ]",
      "",
      " e.g.:   Pexmo 3BC Raw        ... displays raw results for port 3BC",
      "         Pexmo 378 Table      ... displays tabular comparison for port 378",
      "         Pexmo 278 Chart      ... displays a bar chart for port 278",
      "         Pexmo 3BC Table >FOO ... places output into the file FOO",
      "",
      " Results depict typical maximum performance achievable on the given port",
      " when using optimal HW & SW techniques for parallel data transfer. Some",
      " results may be hypothetical and are provided for comparison purposes only.",
      " Use Pexmo ? for more information, or refer to Pexmo.Doc for details.",
  };
  // The count is taken from the array, so a row can be added or removed above without changing a
  // number here.
  show_help_box(lines, sizeof lines / sizeof lines[0]);
}

void show_long_help() {
  static const char* const lines[] = {
      "  4BIT results  --  Typical maximum input transfer rate when using 4BIT",
      "                    port type. Output on these ports occurs in 8BIT mode.",
      "",
      "  8BIT results  --  Typ. max. I/O transfer rate on 8BIT ports.",
      "",
      "  EPP results   --  Typ. max. I/O transfer rate on Enhanced (EPP) ports.",
      "                    This result is a very good measure of system bus speed.",
      "",
      "  Results are derived by timing the execution of actual IO routines that",
      "  closely simulate optimal IO transfer techniques for parallel peripherals.",
      "  Various factors affect 'real world' performance. See PEXMO.DOC for more.",
  };
  show_help_box(lines, sizeof lines / sizeof lines[0]);
}

// The port is not shown: the warning reads the same for every address.
bool confirm_unusual_address(uint16_t /*port*/) {
  static const char* const lines[] = {
      " You are about to test a base address other than 3BC, 378, or 278.",
      "",
      " This may create accesses to inappropriate PC registers or devices",
      " and may cause unexpected results, system crashes, system hangs, etc.",
      " If you insist on doing this, first disconnect any external peripherals.",
      "",
      " Read Pexmo.Doc for more information on testing non-standard addresses.",
      "",
      " Note that the benchmark IO routines will only access the given address.",
      " Only input accesses to the specific port address are performed; no writes.",
      "",
  };
  box_border(box::top_left, box::top_right);
  box_text(" Pexmo Warning!  You are about to perform an unusual operation!");
  box_border(box::left_tee, box::right_tee);
  box_texts(lines, sizeof lines / sizeof lines[0]);
  box_border(box::bottom_left, box::bottom_right);
  pc::con_printf("%s", "  Are you sure you want to proceed (Y to continue)?");
  // The prompt has no line feed at its end, so it is flushed before the program waits for the key.
  pc::con_flush();
  int key = pc::con_read_key_echo();
  // Ends the prompt's line after the echoed key, so that the next output starts at the left edge.
  pc::con_write("\n", 1);
  // Only Y in either case goes ahead; any other key value counts as a refusal.
  return key == 'Y' || key == 'y';
}

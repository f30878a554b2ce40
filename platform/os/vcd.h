// Value Change Dumps (IEEE 1364) of a parallel port's lines: the text the
// capture writer makes, and the reader that a replay takes its events from.
//
// A capture holds one 1-bit wire per line, $timescale 1 ns, times counted
// from the capture's start. Comments the reader knows:
//   $comment mode polling $end          the sampler that read the lines
//   $comment data pins X_A ... D7 $end  the wires of data pins 0-7 in order
//   $comment gap N us $end              no read for N us from this time on
//   $comment merged N edges $end        interrupt requests that no run served
//   $comment dropped N changes $end     changes the writer had no room for
// Any other comment is kept out of the events.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pc {
namespace vcd {

// Wire n's identifier: one printable character from '!' on.
char wire_id(int n);

struct Header {
  std::string date;     // the capture's start in words
  std::string version;  // the program that made it
  std::string mode;     // "polling" or "interrupt"
  std::vector<std::string> wires;  // data pins 0-7, then any status lines
  std::vector<bool> initial;       // each wire's level at time 0
};
// Declarations, then the levels at time 0 ($dumpvars).
std::string header_text(const Header& h);

// Appends "#T\n" to `out`.
void append_time(std::string& out, uint64_t t);
// Appends wire n's new level.
void append_level(std::string& out, int wire, bool high);
// Appends "$comment TEXT $end\n".
void append_comment(std::string& out, const std::string& text);

// What a replay needs of a capture: the data pins at each change, and the
// gaps and merged edges where the sampler stalled.
struct Event {
  enum Kind : uint8_t { lines, gap, merged };
  uint64_t at;    // ns from the capture's start
  Kind kind;
  uint8_t pins;   // lines: data pins 0-7 from here on
  uint64_t arg;   // gap: its length in ns; merged: the edges
};
struct Capture {
  std::string mode;       // the mode at the first change; empty if none was named
  int mode_changes = 0;   // "mode" comments naming another after the first change
  uint8_t initial = 0;    // data pins at time 0
  std::vector<Event> events;  // in time order
  uint64_t dropped = 0;   // changes the writer said it dropped
  uint64_t end = 0;       // the last time in the file
};
// Reads a capture: false with the reason (and the line) for text that is
// no dump of ours or of a tool's. Wires that are not data pins (status
// lines) are passed over; data pins are found by the "data pins" comment,
// else by their names (X_A, ... D7, or D0-D7).
bool read_capture(std::FILE* in, Capture& out, std::string& why);

}  // namespace vcd
}  // namespace pc

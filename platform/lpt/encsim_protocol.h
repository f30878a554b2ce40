// encsim's protocol: a running program answers commands for each of its
// parallel ports on a Unix socket, one connection per command, one line each
// way:
//
//   request   the command's words, e.g. "move x 200 5000"
//   reply     any number of "= TEXT" lines (output), "~ MS" (the command
//             will take about MS milliseconds more), then "ok" or
//             "err MESSAGE".
//
// The socket is $XDG_RUNTIME_DIR/vantor/lpt-<hex>.sock, or
// /tmp/vantor-<uid>/lpt-<hex>.sock without it, in a directory of mode 0700.
// Both ends use what is declared here: the tool (tools/encsim) and the
// listener the programs run (encsim_listener.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/lpt/sim.h"

namespace pc {
namespace encsim {

// The address as the socket's name and `status` write it: lower-case hex.
std::string address_hex(uint16_t base);
std::string socket_dir();
std::string socket_path(uint16_t base);
// Creates the directory with mode 0700, or checks that the one there is a
// directory of this user's that nobody else may enter; false with `why`.
bool prepare_socket_dir(const std::string& dir, std::string& why);
// The same check without creating: what the tool asks before it trusts a
// socket in the directory (another user may have made it first).
bool check_socket_dir(const std::string& dir, std::string& why);
// Whether the other end of a connected Unix socket runs as this user.
bool peer_is_this_user(int fd);
// Text from the other end made fit for a terminal: every byte that is not
// printable ASCII (an escape sequence's ESC, say) becomes '?'.
std::string printable(const std::string& text);

enum class Verb { status, byte, move, queue, stop, glitch, ack, irq, jog, run, health, replay, play, ref, probe };

struct Command {
  Verb verb = Verb::status;
  int axis = 0;  // 0 = X, 1 = Y, 2 = Z; -1 = every axis (stop)
  int64_t steps = 0;
  double rate = 1000;
  uint8_t value = 0;
  AckMode ack = AckMode::lines;
  double hz = 0;
  int irq = 7;
  bool reset = false;  // health reset
  int64_t every = 0;   // ref: counts between marks (0: none)
  int64_t at = 0;      // ref: the first mark; probe: where the touch begins
  SimLine line = SimLine::none;  // ref, probe: the line driven (none: off)
  std::string file;
  // glitch AXIS WIDTH_US COUNT [RATE]: `pulses` 0 is the one short pulse.
  uint64_t width_us = 0;
  uint64_t pulses = 0;
  double pulse_rate = 100;
  // replay FILE [SPEED]; play (the tool's own form, followed by `events`
  // lines): the recorded mode, the pins at the start, the length in ns.
  double speed = 1;
  bool interrupt_mode = false;
  uint8_t initial = 0;
  uint64_t length_ns = 0;
  uint64_t events = 0;
};

// glitch's limits: a pulse from 1 us to 1 s, up to a million of them, and
// from 0.001 to 100000 a second.
constexpr uint64_t kMaxPulseUs = 1000000;
constexpr uint64_t kMaxPulses = 1000000;
constexpr double kDefaultPulseRate = 100;
constexpr double kMaxPulseRate = 100000;
// replay's: its speed, and the events one replay may hold (a capture of the
// default 64 MB holds about four million).
constexpr double kMaxSpeed = 1000;
constexpr uint64_t kMaxReplayEvents = 20000000;
// One event of a play: "l AT PINS", "s AT NS" (a stall), "m AT EDGES"
// (merged edges), AT in ns from the start.
std::string play_event_line(const ReplayEvent& e);
bool parse_play_event(const std::string& line, ReplayEvent& e);

// What the simulated port can do: rates and clocks whose times (a step's,
// a clock period's) stay far from the range of the clock's integers.
constexpr double kDefaultRate = 1000;
constexpr double kMinRate = 0.001;  // a step every 1000 s
constexpr double kMaxRate = 10000000;
constexpr int64_t kMaxSteps = 1000000000;
constexpr double kMinAckHz = SimBackend::kMinAckHz;
constexpr double kMaxAckHz = SimBackend::kMaxAckHz;
// The longest move (steps over rate), so that every time computed from one
// stays far from the clock's range.
constexpr double kMaxMoveSeconds = 86400;
// The longest line either way, and the most connections served at once.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxClients = 32;

enum class Parse {
  ok,
  usage,  // not a command, or the wrong number of words
  bad,    // a bad axis or number
};
std::vector<std::string> split_words(const std::string& line);
// The protocol's line transport, for both ends.
bool send_all(int fd, const std::string& text);
// One line, without its end, within the timeout; false on a timeout, at the
// end of input, or for a line longer than `max_length`.
bool read_line(int fd, std::string& line, int timeout_ms, size_t max_length = SIZE_MAX);
// `words` starts with the command word. `internal` also accepts the verbs
// only the tool itself sends (queue: a move that does not wait).
Parse parse_command(const std::vector<std::string>& words, Command& out, std::string& message,
                    bool internal = false);

}  // namespace encsim
}  // namespace pc

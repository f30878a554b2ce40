/*
 * Plays a capture into the program on a port: the file is read whole into memory, checked, and
 * turned into one `play` request with a line for each event as its body. transact sends both over
 * a single connection and waits for the verdict. The checks come before the connection is opened,
 * so a refused capture never reaches the program.
 */
#include "tools/encsim/replay.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/lpt/encsim_protocol.h"
#include "platform/os/plain_text.h"
#include "platform/os/vcd.h"
#include "tools/encsim/client.h"

namespace encsim_tool {

namespace {

void say(const std::string& text) { std::fprintf(stderr, "encsim: %s\n", pc::printable(text).c_str()); }

// The capture's events as the simulated port takes them.
std::string body_of(const pc::vcd::Capture& c) {
  std::string body;
  // Twenty bytes an event is only an estimate; longer lines make the string grow.
  body.reserve(c.events.size() * 20);
  for (const pc::vcd::Event& e : c.events) {
    // Starts as a plain line change with argument 0; only gaps and merged edges carry one.
    pc::ReplayEvent r{e.at, pc::ReplayEvent::lines, e.pins, 0};
    if (e.kind == pc::vcd::Event::gap) r.kind = pc::ReplayEvent::stall, r.arg = e.arg;
    if (e.kind == pc::vcd::Event::merged) r.kind = pc::ReplayEvent::edges, r.arg = e.arg;
    body += pc::encsim::play_event_line(r);
  }
  return body;
}

}  // namespace

int replay_file(uint16_t base, const std::string& file, double speed) {
  std::FILE* in = std::fopen(file.c_str(), "re");
  if (!in) {
    say("cannot read " + file + ": " + std::strerror(errno));
    return kExitFailed;
  }
  pc::vcd::Capture capture;
  std::string why;
  const bool read = pc::vcd::read_capture(in, capture, why);
  std::fclose(in);
  if (!read) {
    say(file + ": " + why);
    return kExitFailed;
  }
  if (capture.mode != "polling" && capture.mode != "interrupt") {
    say(file + ": the capture does not say how it was sampled (\"$comment mode polling $end\" or interrupt)");
    return kExitFailed;
  }
  if (capture.mode_changes != 0) {
    say(file + ": the sampling mode changes within the capture, and a replay plays in one mode");
    return kExitFailed;
  }
  if (capture.events.size() > pc::encsim::kMaxReplayEvents) {
    say(file + ": more than 20000000 events to replay");
    return kExitFailed;
  }
  // Only a warning: the replay goes on.
  if (capture.dropped != 0)
    say(file + ": " + std::to_string(capture.dropped) +
        " changes were dropped when it was made: the replay goes without them");
  char request[160];
  // Seventeen digits give back exactly the same double. Three events might read "play polling 1
  // 120 5000 3".
  std::snprintf(request, sizeof request, "play %s %.17g %u %llu %zu", capture.mode.c_str(), speed,
                unsigned(capture.initial), static_cast<unsigned long long>(capture.end), capture.events.size());
  std::string out, err;
  const int code = transact(base, request, out, err, body_of(capture));
  if (code != kExitDone) say(err);
  return code;
}

}  // namespace encsim_tool

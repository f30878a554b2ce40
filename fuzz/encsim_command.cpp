// The encsim command parser, as a request line arrives at the program: any
// bytes as the line. What it accepts is within the documented bounds.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "platform/lpt/encsim_protocol.h"

using namespace pc::encsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words = split_words(line);
  // Both values of the flag get the same words, each with a fresh cmd and message, so the second
  // parse sees nothing left by the first.
  for (bool internal : {false, true}) {
    Command cmd;
    std::string message;
    Parse parsed = parse_command(words, cmd, message, internal);
    if (parsed != Parse::ok) {
      fuzz::check(!message.empty(), "a refusal says why");
      continue;
    }
    fuzz::check((cmd.axis >= 0 && cmd.axis < 3) || (cmd.verb == Verb::stop && cmd.axis == -1),
                "an axis is x, y or z (or every axis, for stop)");
    if (cmd.verb == Verb::move || cmd.verb == Verb::queue) {
      fuzz::check(cmd.rate > 0 && cmd.rate <= kMaxRate, "a rate is within bounds");
      fuzz::check(std::llabs(cmd.steps) <= kMaxSteps, "a step count is within bounds");
      // The rate check above aborts on zero or less, so the divisor is positive here. Bounds on
      // rate and count are not enough alone: 100000 steps at rate 1 take 100000 s, over the 86400
      // of a day.
      fuzz::check(std::fabs(double(cmd.steps)) / cmd.rate <= kMaxMoveSeconds, "a move lasts a day at most");
    }
    if (cmd.verb == Verb::ack && cmd.ack == pc::AckMode::clock)
      fuzz::check(cmd.hz > 0 && cmd.hz <= kMaxAckHz, "a clock is within bounds");
  }
  // Checked on the raw line, whether or not either parse took it.
  fuzz::check(printable(line).find_first_of("\x1b\r\n\x7f") == std::string::npos, "printable text has no controls");
  return 0;
}

// encsim's jog mode: each key that turns a wheel queues a move without
// waiting for it, so that the wheels turn while more keys arrive.
#include "tools/encsim/jog.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/lpt/encsim_protocol.h"
#include "platform/pc/lpt.h"
#include "tools/encsim/client.h"

namespace encsim_tool {

using pc::port_name;
namespace encsim = pc::encsim;

namespace {

// The keyboard in single keys without echo while jogging; restored on exit.
struct RawKeys {
  // True only once the raw mode has been set, so that the destructor never writes back settings
  // that were not read.
  bool active = false;
  termios saved{};
  RawKeys() {
    // Input that is not a terminal is left alone: piped characters then act as keys, and line
    // breaks fall through to the default case.
    if (!::isatty(0) || ::tcgetattr(0, &saved) != 0) return;
    termios raw = saved;
    // With ISIG off, Ctrl+C arrives as the byte 3 and ends the loop in jog. As a signal it would
    // by default end the process without running the destructor, leaving the terminal without
    // echo.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = ::tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawKeys() {
    if (active) ::tcsetattr(0, TCSANOW, &saved);
  }
};

}  // namespace

int jog(uint16_t base) {
  std::string out, err;
  if (transact(base, "status", out, err) != kExitDone) {
    std::fprintf(stderr, "encsim: %s\n", err.c_str());
    return kExitFailed;
  }
  // transact ends each output line with a line break, so including it here matches the whole value
  // and not just its beginning.
  if (out.find("backend=sim\n") == std::string::npos) {
    std::fprintf(stderr, "encsim: port %s is a real port: it cannot be jogged\n", port_name(base).c_str());
    return kExitFailed;
  }
  // Made only after both checks, so an early failure leaves the terminal untouched. From here each
  // return, also one from inside the loop, restores it.
  RawKeys keys;
  static const long kCounts[] = {1, 10, 100, 1000, 10000};
  long count = 1;
  double rate = encsim::kDefaultRate;
  std::printf("jog on port %s: x y z forward, X Y Z back, 1-5 steps, + - rate, s positions, q quit\n",
              port_name(base).c_str());
  std::fflush(stdout);
  for (;;) {
    char c;
    ssize_t n = ::read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // 27 is Esc and 3 is Ctrl+C. Arrow and function keys send sequences that begin with Esc, so
    // they quit as well.
    if (n <= 0 || c == 'q' || c == 'Q' || c == 27 || c == 3) break;
    const char* axis = nullptr;
    long steps = 0;
    switch (c) {
      case 'x': case 'y': case 'z':
        axis = c == 'x' ? "x" : c == 'y' ? "y" : "z";
        steps = count;
        break;
      case 'X': case 'Y': case 'Z':
        axis = c == 'X' ? "x" : c == 'Y' ? "y" : "z";
        steps = -count;
        break;
      case '1': case '2': case '3': case '4': case '5':
        count = kCounts[c - '1'];
        std::printf("jog of %ld steps\n", count);
        break;
      case '+':
        rate = std::min(rate * 2, encsim::kMaxRate);
        std::printf("rate %g steps/s\n", rate);
        break;
      case '-':
        // The rate stops at 1 step per second: from 1000, the tenth halving would give about 0.98.
        // Doubling from there goes 2, 4, 8, so 1000 is not met again exactly.
        rate = std::max(rate / 2, 1.0);
        std::printf("rate %g steps/s\n", rate);
        break;
      case 's':
      case 'S': {
        if (transact(base, "status", out, err) != kExitDone) {
          std::fprintf(stderr, "encsim: %s\n", err.c_str());
          return kExitFailed;
        }
        std::string shown;
        for (const char* key : {"x=", "y=", "z="}) {
          // The line break in front ties the key to the start of a line, so "x=" inside another
          // word is not found. For "\nx=12\n", at is 0 and end is 5, and the four characters
          // "x=12" are copied.
          size_t at = out.find(std::string("\n") + key);
          if (at == std::string::npos) continue;
          size_t end = out.find('\n', at + 1);
          if (!shown.empty()) shown += ' ';
          shown.append(out, at + 1, end - at - 1);
        }
        std::printf("%s\n", shown.c_str());
        break;
      }
      default:
        break;
    }
    if (axis) {
      char request[96];
      // 17 significant digits carry a double exactly, so a rate halved many times reaches the
      // program unchanged. A back jog of 100 reads "queue x -100 1000".
      std::snprintf(request, sizeof request, "queue %s %ld %.17g", axis, steps, rate);
      if (transact(base, request, out, err) != kExitDone) {
        std::fprintf(stderr, "encsim: %s\n", err.c_str());
        return kExitFailed;
      }
      std::printf("%c %+ld\n", axis[0] - 'a' + 'A', steps);
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  return kExitDone;
}

}  // namespace encsim_tool

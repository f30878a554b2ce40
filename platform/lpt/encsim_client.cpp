// The encsim tool: checks a command's words, sends it to the program that
// owns the port, and prints the answer. `run` and `jog` are carried out here
// as a series of single commands.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lpt/encsim_server.h"
#include "platform/pc/lpt.h"

namespace pc {

namespace {

using encsim::Command;
using encsim::Parse;
using encsim::Verb;

// Runs one invocation of the tool, from its arguments to its exit status. encsim_main takes the
// options, has the words parsed, then hands over to send_command, run_file or jog. All three reach
// the program through transact, which opens a new connection for each command and reads tagged
// reply lines until an outcome or a failed read. Failures travel back as an exit code with the
// reason in a string, and the callers print it to stderr.
constexpr int kReplyTimeoutMs = 5000;
constexpr int kConnectRetryMs = 2000;
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] = "usage: encsim [--port HEX] COMMAND (encsim --help lists the commands)\n";

const char kHelp[] =
    "usage: encsim [--port HEX] COMMAND\n"
    "\n"
    "Drives the parallel port of a running vantor or pexmo; HEX is the port's\n"
    "base address (default 378). Every command but status and health needs a\n"
    "simulated port.\n"
    "\n"
    "  status               backend, lines, control, positions, interrupts\n"
    "  byte VALUE           data lines 0-7 as one raw byte (decimal or 0x..)\n"
    "  move AXIS STEPS [RATE]\n"
    "                       AXIS x, y or z; STEPS signed quadrature steps\n"
    "                       (forward = the phase cycle 0, 2, 3, 1); RATE in steps\n"
    "                       per second (default 1000); returns when done\n"
    "  glitch AXIS          one short pulse (about 1 us) on the axis's first line\n"
    "  ack off|lines|HZ     what drives nAck: nothing, every change of the\n"
    "                       encoder lines (the default), or a clock of HZ\n"
    "  irq 5|7              which IRQ line the port raises\n"
    "  jog                  turn the handwheels from the keyboard:\n"
    "                         x y z     one jog forward on X, Y or Z\n"
    "                         X Y Z     one jog back\n"
    "                         1 to 5    jog of 1, 10, 100, 1000 or 10000 steps\n"
    "                         + -       double or halve the rate (1000 steps/s\n"
    "                                   at first)\n"
    "                         s         show the positions\n"
    "                         q         quit (also Esc, Ctrl+C, end of input)\n"
    "  health [reset]       sampling health of the running program: samples per\n"
    "                       second, longest gap between samples, gaps flagged as\n"
    "                       possible losses, nAck edges merged; reset starts the\n"
    "                       figures again from now\n"
    "  run FILE             the commands above (but jog and run) from FILE, one a\n"
    "                       line; blank lines and lines starting with # are\n"
    "                       skipped; stops at the first that fails\n"
    "\n"
    "The program listens on $XDG_RUNTIME_DIR/vantor/lpt-HEX.sock, or on\n"
    "/tmp/vantor-UID/lpt-HEX.sock without XDG_RUNTIME_DIR.\n"
    "\n"
    "Exit status: 0 done; 1 no program listening, a bad axis or number, or the\n"
    "command refused; 2 usage error.\n";

// Returns a connected descriptor that the caller must close, or -1 with the reason in `err`. Only
// a full backlog is retried; the other failures return at once.
int connect_to(uint16_t base, std::string& err) {
  std::string path = encsim::socket_path(base);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= keeps room for the terminating zero, which the copy below includes.
  if (path.size() >= sizeof addr.sun_path) {
    err = "the socket path " + path + " is too long";
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectRetryMs);
  for (;;) {
    // Non-blocking, so that a full backlog gives EAGAIN at once and the deadline here decides how
    // long to wait, not the kernel.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      err = std::string("cannot create a socket: ") + std::strerror(errno);
      return -1;
    }
    // Non-blocking mode was wanted for the connect alone, so the flag is cleared before the
    // descriptor is handed on.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    // Saved first, because close may change errno.
    int e = errno;
    ::close(fd);
    // Either there is no socket file, or one is there with nobody listening. Waiting is not
    // expected to help, so neither is retried.
    if (e == ENOENT || e == ECONNREFUSED) {
      err = "no program is listening on port " + port_name(base);
      return -1;
    }
    // A full backlog: the program is busy; try again for a while.
    if (e == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // EAGAIN gets this far only once the deadline has passed.
    err = e == EAGAIN ? "the program on port " + port_name(base) + " does not answer"
                      : "cannot reach port " + port_name(base) + ": " + std::strerror(e);
    return -1;
  }
}

// One command to the program: its output lines in `out`, the reason in
// `err` when it was not carried out.
int transact(uint16_t base, const std::string& request, std::string& out, std::string& err) {
  // Cleared before connecting, so a failed call cannot leave the output of an earlier one in a
  // string the caller reuses, as jog does.
  out.clear();
  int fd = connect_to(base, err);
  if (fd < 0) return kExitFailed;
  std::string line = request + "\n";
  if (!encsim::send_all(fd, line)) {
    err = "cannot send to the program on port " + port_name(base);
    ::close(fd);
    return kExitFailed;
  }
  // The limit is for the wait for one reply line, not for the whole command.
  long long timeout = kReplyTimeoutMs;
  for (;;) {
    // The wait is capped at 1 << 30 ms, about 12 days, so that a long announced duration still
    // fits an int. `line` held the request until here and now takes the replies.
    if (!encsim::read_line(fd, line, int(std::min<long long>(timeout, 1 << 30)))) {
      err = "no reply from the program on port " + port_name(base);
      break;
    }
    // A longer wait applies to the next line only. After "~ 20000" that line may take 25000 ms,
    // and the one after it 5000 again.
    timeout = kReplyTimeoutMs;
    // The first characters tell what a reply line is: "ok" and "err " end the exchange, "= "
    // carries output and "~ " a duration in milliseconds. Lines of another form are passed over.
    if (line == "ok") {
      ::close(fd);
      return kExitDone;
    }
    if (line.compare(0, 4, "err ") == 0) {
      err = line.substr(4);
      break;
    }
    if (line.compare(0, 2, "= ") == 0) {
      out += line.substr(2) + "\n";
    } else if (line.compare(0, 2, "~ ") == 0) {
      // A move: wait for its own duration, and a margin.
      timeout = std::strtoll(line.c_str() + 2, nullptr, 10) + kReplyTimeoutMs;
    }
  }
  ::close(fd);
  return kExitFailed;
}

// Joins the words with single spaces, so the spacing of the original line does not reach the
// program: move, x, 100 becomes "move x 100".
std::string request_of(const std::vector<std::string>& words) {
  std::string r;
  for (const std::string& w : words) r += (r.empty() ? "" : " ") + w;
  return r;
}

// Prints whatever output arrived even when the command failed. It is flushed before the error is
// written, so the two keep their order on a shared terminal. `where` is the file and line prefix,
// or empty for a command from the command line.
int send_command(uint16_t base, const std::vector<std::string>& words, const std::string& where) {
  std::string out, err;
  int code = transact(base, request_of(words), out, err);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  if (code != kExitDone) std::fprintf(stderr, "encsim: %s%s\n", where.c_str(), err.c_str());
  return code;
}

// A line is parsed only when its turn comes, so a mistake further down is found after the commands
// above it have been carried out.
int run_file(uint16_t base, const std::string& file) {
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "encsim: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
    return kExitFailed;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::vector<std::string> words = encsim::split_words(line);
    // The empty test must come first, as words[0] does not exist on a blank line. Skipped lines
    // still count in `number`, so messages give the file's own numbering.
    if (words.empty() || words[0][0] == '#') continue;
    std::string where = file + ":" + std::to_string(number) + ": ";
    Command cmd;
    std::string message;
    Parse parsed = encsim::parse_command(words, cmd, message);
    // The parser accepts both verbs because the command line needs them; without this test they
    // would be sent to the program as requests.
    if (parsed == Parse::ok && (cmd.verb == Verb::jog || cmd.verb == Verb::run)) {
      parsed = Parse::usage;
      message = words[0] + " cannot be used in a file";
    }
    if (parsed != Parse::ok) {
      std::fprintf(stderr, "encsim: %s%s\n", where.c_str(), message.c_str());
      return parsed == Parse::usage ? kExitUsage : kExitFailed;
    }
    int code = send_command(base, words, where);
    if (code != kExitDone) return code;
  }
  return kExitDone;
}

// The keyboard in single keys without echo while jogging; restored on exit.
struct RawKeys {
  // True only once the terminal was really changed, so the destructor never writes back settings
  // that were not read.
  bool active = false;
  termios saved{};
  RawKeys() {
    // Input from a pipe or file is left as it is, and jog then reads its bytes as keys.
    if (!::isatty(0) || ::tcgetattr(0, &saved) != 0) return;
    termios raw = saved;
    // Without ICANON a key arrives before Enter is pressed. Without ISIG, Ctrl+C arrives as byte 3
    // instead of a signal, so jog can leave its loop and the destructor restores the terminal.
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO | ISIG));
    // A read waits, without a time limit, until one byte is there.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active = ::tcsetattr(0, TCSANOW, &raw) == 0;
  }
  ~RawKeys() {
    if (active) ::tcsetattr(0, TCSANOW, &saved);
  }
};

// Checks the port before touching the terminal, so a refusal leaves the keyboard settings alone.
int jog(uint16_t base) {
  std::string out, err;
  if (transact(base, "status", out, err) != kExitDone) {
    std::fprintf(stderr, "encsim: %s\n", err.c_str());
    return kExitFailed;
  }
  if (out.find("backend=sim\n") == std::string::npos) {
    std::fprintf(stderr, "encsim: port %s is a real port: it cannot be jogged\n", port_name(base).c_str());
    return kExitFailed;
  }
  // Lives until the function returns, so the error returns inside the loop restore the terminal
  // too.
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
    // n is tested first because c is unset at end of input or on an error. 27 is Esc, so a key
    // that sends an escape sequence, such as an arrow, also quits.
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
        // The digit is the index plus one: '4' picks kCounts[3], 1000 steps.
        count = kCounts[c - '1'];
        std::printf("jog of %ld steps\n", count);
        break;
      case '+':
        rate = std::min(rate * 2, encsim::kMaxRate);
        std::printf("rate %g steps/s\n", rate);
        break;
      case '-':
        // Stops at 1 step per second. Ten halvings from 1000 would give about 0.98, which becomes
        // 1, and doubling from there goes 2, 4, 8 and does not pass through 1000 again.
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
          // The newline in front makes the key match only at the start of a line, not inside
          // another value.
          size_t at = out.find(std::string("\n") + key);
          if (at == std::string::npos) continue;
          // transact ends each output line with a newline, so an end is found. The substring
          // leaves out the newlines on both sides.
          size_t end = out.find('\n', at + 1);
          shown += (shown.empty() ? "" : " ") + out.substr(at + 1, end - at - 1);
        }
        std::printf("%s\n", shown.c_str());
        break;
      }
      default:
        break;
    }
    if (axis) {
      char request[96];
      // Built here and sent without going through parse_command. 17 significant digits carry the
      // double over exactly.
      std::snprintf(request, sizeof request, "queue %s %ld %.17g", axis, steps, rate);
      if (transact(base, request, out, err) != kExitDone) {
        std::fprintf(stderr, "encsim: %s\n", err.c_str());
        return kExitFailed;
      }
      // Printed only after the program has accepted the request, with the axis in upper case and
      // the sign shown, such as "X -10".
      std::printf("%c %+ld\n", axis[0] - 'a' + 'A', steps);
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  return kExitDone;
}

}  // namespace

// Options count only before the first command word. After it, arguments starting with a dash are
// kept as words, so the -100 in "move x -100" is not taken for an option.
int encsim_main(int argc, char** argv) {
  uint16_t base = 0x378;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (words.empty() && (arg == "--help" || arg == "-h")) {
      std::fputs(kHelp, stdout);
      std::fflush(stdout);
      return kExitDone;
    }
    if (words.empty() && (arg == "--port" || arg.compare(0, 7, "--port=") == 0)) {
      std::string value;
      if (arg == "--port") {
        if (i + 1 >= argc) {
          std::fprintf(stderr, "encsim: --port needs an address\n%s", kUsage);
          return kExitUsage;
        }
        value = argv[++i];
      } else {
        value = arg.substr(7);
      }
      // A bad address exits with 1, as a bad number does, while a missing one above is a usage
      // error and exits with 2.
      if (!encsim::parse_port(value, base)) {
        std::fprintf(stderr, "encsim: bad port address: %s (hexadecimal, e.g. 378)\n", value.c_str());
        return kExitFailed;
      }
      continue;
    }
    // The size test lets a lone "-" through as a word for the parser to judge.
    if (words.empty() && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "encsim: unknown option %s\n%s", arg.c_str(), kUsage);
      return kExitUsage;
    }
    words.push_back(arg);
  }
  Command cmd;
  std::string message;
  Parse parsed = encsim::parse_command(words, cmd, message);
  if (parsed == Parse::usage) {
    std::fprintf(stderr, "encsim: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
  }
  if (parsed == Parse::bad) {
    std::fprintf(stderr, "encsim: %s\n", message.c_str());
    return kExitFailed;
  }
  // run and jog need handling on this side. For the rest, the words go out as typed, and the
  // parsed command has served only as a check.
  if (cmd.verb == Verb::run) return run_file(base, cmd.file);
  if (cmd.verb == Verb::jog) return jog(base);
  return send_command(base, words, "");
}

}  // namespace pc

// encsim's protocol: the socket's place, the command words, and the line
// transport both ends use.
#include "platform/lpt/encsim_protocol.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/plain_text.h"

namespace pc {
namespace encsim {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which is what
// a plain char above 127 can be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts either case and writes `axis` only on success, so a caller's earlier value survives a
// bad word.
bool parse_axis(const std::string& word, int& axis) {
  std::string w = lower(word);
  if (w == "x") axis = 0;
  else if (w == "y") axis = 1;
  else if (w == "z") axis = 2;
  else return false;
  return true;
}

// A whole word as a signed decimal integer.
bool parse_int(const std::string& word, int64_t& value) {
  if (word.empty()) return false;
  const char* s = word.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so a stale error from an earlier call
  // would reject a good number.
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  // A leftover character at `end` rejects words like "12x". The isspace test is needed because
  // strtoll skips leading blanks by itself.
  if (errno || *end || std::isspace(static_cast<unsigned char>(*s))) return false;
  value = v;
  return true;
}

// A whole word as a finite decimal number.
bool parse_real(const std::string& word, double& value) {
  if (word.empty()) return false;
  // strtod alone would also take "inf", "nan", hexadecimal floats and leading blanks, so the
  // characters are limited first.
  for (char c : word)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
          c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(word.c_str(), &end);
  // A word such as "e" or "+" passes the character filter but converts nothing, which leaves `end`
  // at its start and fails here. "1e999" fails through errno.
  if (errno || *end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Decimal, or hexadecimal after 0x.
bool parse_byte(const std::string& word, uint8_t& value) {
  if (word.empty()) return false;
  int base = 10;
  std::string digits = word;
  // A bare "0x" has only two characters, so it stays decimal and is refused at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  for (char c : digits)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                     : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  // Eight digits reach at most ffffffff, which fits any unsigned long, so strtoul cannot overflow
  // and the range test below sees the true value. Leading zeros count towards the eight.
  if (digits.empty() || digits.size() > 8) return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
  if (v > 255) return false;
  value = uint8_t(v);
  return true;
}

}  // namespace

std::string address_hex(uint16_t base) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%x", unsigned(base));
  return buf;
}

std::string socket_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An empty variable counts as unset; otherwise the path would begin at the root directory.
  if (runtime && *runtime) return std::string(runtime) + "/vantor";
  return "/tmp/vantor-" + std::to_string(unsigned(getuid()));
}

std::string socket_path(uint16_t base) { return socket_dir() + "/lpt-" + address_hex(base) + ".sock"; }

bool prepare_socket_dir(const std::string& dir, std::string& why) {
  // An existing entry is not an error yet, but it may be a file or belong to someone else, so
  // check_socket_dir decides. The umask can only remove bits from 0700, never open the directory
  // to others.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  return check_socket_dir(dir, why);
}

bool check_socket_dir(const std::string& dir, std::string& why) {
  struct stat st;
  // lstat examines the name itself, so a symbolic link is refused as not a directory even when its
  // target would pass.
  if (lstat(dir.c_str(), &st) != 0) {
    why = "cannot examine " + dir + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = dir + " is not a directory";
    return false;
  }
  if (st.st_uid != getuid()) {
    why = dir + " belongs to another user";
    return false;
  }
  // Any group or other bit fails: mode 0750 leaves 050 under the mask and is reported as "750".
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
    why = dir + " has mode " + mode + ": others may enter it (it must be 700)";
    return false;
  }
  return true;
}

bool peer_is_this_user(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  // The kernel supplies these credentials, not the peer's own messages. A failed or short answer
  // counts as another user.
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
         cred.uid == getuid();
}

// The pc:: is required: an unqualified call would find this very function and recurse without end.
std::string printable(const std::string& text) { return pc::printable(text); }

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    // Trailing blanks end the scan with j equal to i, so no empty word is added. There is no
    // quoting, so a word cannot contain a space.
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Fills `out` as it goes, so after usage or bad it may be half written; use it only on ok. The
// verb is matched in any case, and each branch checks the word count before it indexes `words`.
Parse parse_command(const std::vector<std::string>& words, Command& out, std::string& message,
                    bool internal) {
  // Branches rely on these defaults for words that were left out, such as a replay's speed, so a
  // reused Command must not carry old values over.
  out = Command{};
  if (words.empty()) {
    message = "no command given";
    return Parse::usage;
  }
  const std::string verb = lower(words[0]);
  const size_t args = words.size() - 1;
  auto arity = [&](size_t lo, size_t hi) {
    if (args >= lo && args <= hi) return true;
    message = "wrong number of arguments for " + verb;
    return false;
  };
  auto bad = [&](std::string text) {
    message = std::move(text);
    return Parse::bad;
  };
  // Sets the message itself, so callers just return Parse::bad when it fails.
  auto axis = [&](const std::string& word) {
    if (parse_axis(word, out.axis)) return true;
    message = "bad axis: " + word + " (x, y or z)";
    return false;
  };
  if (verb == "status") {
    if (!arity(0, 0)) return Parse::usage;
    out.verb = Verb::status;
  } else if (verb == "byte") {
    if (!arity(1, 1)) return Parse::usage;
    out.verb = Verb::byte;
    if (!parse_byte(words[1], out.value))
      return bad("bad byte value: " + words[1] + " (0 to 255, decimal or 0x..)");
  } else if (verb == "move" || (internal && verb == "queue")) {
    if (!arity(2, 3)) return Parse::usage;
    // Both verbs share the same words and limits. Without `internal`, "queue" never gets here and
    // ends as an unknown command.
    out.verb = verb == "move" ? Verb::move : Verb::queue;
    if (!axis(words[1])) return Parse::bad;
    if (!parse_int(words[2], out.steps) || out.steps < -kMaxSteps || out.steps > kMaxSteps)
      return bad("bad step count: " + words[2] + " (a whole number, at most 1000000000 either way)");
    out.rate = kDefaultRate;
    if (args == 3 && (!parse_real(words[3], out.rate) || !(out.rate >= kMinRate && out.rate <= kMaxRate)))
      return bad("bad rate: " + words[3] + " (steps per second, from 0.001 to 10000000)");
    // Steps and rate can each be in range and still take too long together: 1000000000 steps at
    // 1000 a second is 1000000 seconds, against a limit of 86400.
    if (std::fabs(double(out.steps)) / out.rate > kMaxMoveSeconds)
      return bad("bad rate: " + (args == 3 ? words[3] : std::string("1000")) + " (" + words[2] +
                 " steps at that rate would take more than a day)");
  } else if (verb == "stop") {
    if (!arity(0, 1)) return Parse::usage;
    out.verb = Verb::stop;
    // Stands for every axis unless the next line replaces it with a named one.
    out.axis = -1;
    if (args == 1 && !axis(words[1])) return Parse::bad;
  } else if (verb == "glitch") {
    if (args != 1 && args != 3 && args != 4) {
      message = "wrong number of arguments for glitch";
      return Parse::usage;
    }
    out.verb = Verb::glitch;
    if (!axis(words[1])) return Parse::bad;
    if (args == 1) return Parse::ok;
    int64_t width = 0, count = 0;
    if (!parse_int(words[2], width) || width < 1 || uint64_t(width) > kMaxPulseUs)
      return bad("bad pulse width: " + words[2] + " (us, from 1 to 1000000)");
    if (!parse_int(words[3], count) || count < 1 || uint64_t(count) > kMaxPulses)
      return bad("bad pulse count: " + words[3] + " (from 1 to 1000000)");
    out.width_us = uint64_t(width);
    out.pulses = uint64_t(count);
    out.pulse_rate = kDefaultPulseRate;
    if (args == 4 && (!parse_real(words[4], out.pulse_rate) ||
                      !(out.pulse_rate >= kMinRate && out.pulse_rate <= kMaxPulseRate)))
      return bad("bad pulse rate: " + words[4] + " (pulses per second, from 0.001 to 100000)");
    // Pulses need a gap between them. At 200 a second the period is 5000 us, so a width of 5000
    // gives 1e6 and is refused, while 4999 passes. A single pulse has no neighbour to run into.
    if (out.pulses > 1 && double(out.width_us) * out.pulse_rate >= 1e6)
      return bad("bad pulse width: " + words[2] + " us pulses " + (args == 4 ? words[4] : std::string("100")) +
                 " times a second would run together");
    // For example, 1000000 pulses at 10 a second would last 100000 seconds and are refused; at the
    // default 100 they last 10000 and pass.
    if (double(out.pulses) / out.pulse_rate > kMaxMoveSeconds)
      return bad("bad pulse count: " + words[3] + " pulses at that rate would take more than a day");
  } else if (verb == "replay") {
    if (!arity(1, 2)) return Parse::usage;
    out.verb = Verb::replay;
    out.file = words[1];
    if (args == 2 && (!parse_real(words[2], out.speed) || !(out.speed > 0 && out.speed <= kMaxSpeed)))
      return bad("bad speed: " + words[2] + " (times the recorded pace, above 0 and up to 1000)");
  } else if (internal && verb == "play") {
    // play polling|interrupt SPEED INITIAL LENGTH_NS EVENTS
    if (!arity(5, 5)) return Parse::usage;
    out.verb = Verb::play;
    const std::string mode = lower(words[1]);
    if (mode != "polling" && mode != "interrupt") return bad("bad mode: " + words[1] + " (polling or interrupt)");
    out.interrupt_mode = mode == "interrupt";
    int64_t length = 0, events = 0;
    if (!parse_real(words[2], out.speed) || !(out.speed > 0 && out.speed <= kMaxSpeed))
      return bad("bad speed: " + words[2]);
    if (!parse_byte(words[3], out.initial)) return bad("bad pins: " + words[3]);
    if (!parse_int(words[4], length) || length < 0) return bad("bad length: " + words[4]);
    if (!parse_int(words[5], events) || events < 0 || uint64_t(events) > kMaxReplayEvents)
      return bad("bad event count: " + words[5] + " (at most 20000000)");
    // The casts are sound only because negative values were refused above.
    out.length_ns = uint64_t(length);
    out.events = uint64_t(events);
  } else if (verb == "ack") {
    if (!arity(1, 1)) return Parse::usage;
    out.verb = Verb::ack;
    std::string w = lower(words[1]);
    if (w == "off") {
      out.ack = AckMode::off;
    } else if (w == "lines") {
      out.ack = AckMode::lines;
    } else {
      out.ack = AckMode::clock;
      // Any word other than off or lines is tried as a frequency, so a misspelled mode is reported
      // here too.
      if (!parse_real(words[1], out.hz) || !(out.hz >= kMinAckHz && out.hz <= kMaxAckHz))
        return bad("bad ack setting: " + words[1] + " (off, lines, or a frequency in Hz from 0.001 to 1000000)");
    }
  } else if (verb == "ref" || verb == "probe") {
    const bool ref = verb == "ref";
    if (!arity(2, ref ? 4 : 3)) return Parse::usage;
    out.verb = ref ? Verb::ref : Verb::probe;
    if (!axis(words[1])) return Parse::bad;
    // Leaves `line` at none from the reset above, which is how the command says off.
    if (lower(words[2]) == "off") {
      if (args != 2) return Parse::usage;
      return Parse::ok;
    }
    // `next` is the index of the position word: 2 for probe, 3 for ref, whose spacing comes first.
    // In "ref y 2000 100 D7" the position is words[3] and the line words[4]; "ref y 2000" keeps
    // position 0.
    size_t next = 2;
    if (ref) {
      if (!parse_int(words[2], out.every) || out.every < 4 || out.every > kMaxSteps)
        return bad("bad mark spacing: " + words[2] + " (counts, from 4 to 1000000000)");
      next = 3;
    }
    if (args >= next) {
      if (!parse_int(words[next], out.at) || out.at < -kMaxSteps || out.at > kMaxSteps)
        return bad("bad position: " + words[next] + " (counts, at most 1000000000 either way)");
    } else if (!ref) {
      return Parse::usage;
    }
    // The default goes in first, and a named line then overwrites it. Naming the none line is
    // refused because none already means off.
    out.line = ref ? SimBackend::default_reference_line(out.axis) : SimBackend::kDefaultProbeLine;
    if (args > next && (!sim_line_by_name(words[next + 1], out.line) || out.line == SimLine::none))
      return bad("bad line: " + words[next + 1] + " (D6, D7, Busy, PaperEnd, Select or nError)");
  } else if (verb == "irq") {
    if (!arity(1, 1)) return Parse::usage;
    out.verb = Verb::irq;
    if (words[1] == "5") out.irq = 5;
    else if (words[1] == "7") out.irq = 7;
    else return bad("bad irq: " + words[1] + " (5 or 7)");
  } else if (verb == "health") {
    if (!arity(0, 1)) return Parse::usage;
    out.verb = Verb::health;
    if (args == 1 && lower(words[1]) != "reset") return bad("bad health argument: " + words[1] + " (reset)");
    out.reset = args == 1;
  } else if (verb == "jog") {
    if (!arity(0, 0)) return Parse::usage;
    out.verb = Verb::jog;
  } else if (verb == "run") {
    if (!arity(1, 1)) return Parse::usage;
    out.verb = Verb::run;
    out.file = words[1];
  } else {
    message = "unknown command: " + words[0];
    return Parse::usage;
  }
  return Parse::ok;
}

std::string play_event_line(const ReplayEvent& e) {
  const char kind = e.kind == ReplayEvent::lines ? 'l' : e.kind == ReplayEvent::stall ? 's' : 'm';
  const unsigned long long arg = e.kind == ReplayEvent::lines ? e.pins : e.arg;
  // Two 64-bit numbers take at most 20 digits each, so the longest line is 44 characters and fits.
  char line[64];
  std::snprintf(line, sizeof line, "%c %llu %llu\n", kind, static_cast<unsigned long long>(e.at), arg);
  return line;
}

// Reads back what play_event_line writes. Numbers are parsed as signed, so negatives are refused
// before the casts to unsigned.
bool parse_play_event(const std::string& line, ReplayEvent& e) {
  std::vector<std::string> w = split_words(line);
  int64_t at = 0, arg = 0;
  if (w.size() != 3 || w[0].size() != 1 || !parse_int(w[1], at) || !parse_int(w[2], arg) || at < 0 || arg < 0)
    return false;
  e = ReplayEvent{uint64_t(at), ReplayEvent::lines, 0, 0};
  switch (w[0][0]) {
    case 'l':
      // Checked before narrowing, since 256 would otherwise turn into pins 0.
      if (arg > 255) return false;
      e.pins = uint8_t(arg);
      return true;
    case 's': e.kind = ReplayEvent::stall; break;
    case 'm': e.kind = ReplayEvent::edges; break;
    default: return false;
  }
  e.arg = uint64_t(arg);
  return true;
}

bool send_all(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    // send may take only part of the text, so `off` marks where the next call resumes.
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that could end the
    // process.
    ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

bool read_line(int fd, std::string& line, int timeout_ms, size_t max_length) {
  line.clear();
  // One deadline covers the whole line, so bytes that trickle in do not extend the wait. The
  // steady clock keeps it unaffected by changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    // Reads a byte at a time because nothing is buffered between calls: anything taken past the
    // newline would be lost to the next read_line.
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    // Tested after the newline, so a line of exactly `max_length` characters is still accepted. On
    // failure `line` may hold a partial text.
    if (line.size() >= max_length) return false;
    line += c;
  }
}

}  // namespace encsim
}  // namespace pc

// The program's side of encsim: the socket directory, the command words, and
// a listener per port that answers each connection on a thread of its own
// (a move waits for its end, and moves from separate commands run together).
#include "platform/lpt/encsim_server.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

#include "platform/health.h"
#include "platform/pc/lpt.h"

namespace pc {
namespace encsim {

namespace {

// Answers text commands for one parallel port over a Unix socket. listen() checks the directory,
// probes for a running owner, binds and starts the acceptor thread; that thread gives each
// connection a Worker, whose serve() reads one line, has answer() parse and apply it, and sends
// the reply. The mutex `mu` guards the `stopping` flag, the worker list and the closing of worker
// descriptors. Shutdown has a fixed order: set the flag, wake whoever waits, join the acceptor,
// join the workers, then remove the socket and close the descriptors.
constexpr int kRequestTimeoutMs = 5000;
// A longer request gets no error reply: read_line gives up and serve() just closes the connection.
constexpr size_t kMaxRequest = 4096;

std::string hex(uint16_t base) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%x", unsigned(base));
  return buf;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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
  errno = 0;
  long long v = std::strtoll(s, &end, 10);
  // White space is tested because strtoll would skip it, and errno because an out-of-range number
  // otherwise comes back as the nearest limit.
  if (errno || *end || std::isspace(static_cast<unsigned char>(*s))) return false;
  value = v;
  return true;
}

// A whole word as a finite decimal number.
bool parse_real(const std::string& word, double& value) {
  if (word.empty()) return false;
  // Keeps out the "inf", "nan" and hexadecimal forms that strtod would accept. A word of permitted
  // characters in a wrong order, such as "1e", is left to the *end test.
  for (char c : word)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
          c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(word.c_str(), &end);
  if (errno || *end || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Decimal, or hexadecimal after 0x.
bool parse_byte(const std::string& word, uint8_t& value) {
  if (word.empty()) return false;
  int base = 10;
  std::string digits = word;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  // Checking digits up front also refuses a sign, which strtoul would take: "-1" would otherwise
  // become a huge unsigned value.
  for (char c : digits)
    if (!(base == 16 ? std::isxdigit(static_cast<unsigned char>(c))
                     : std::isdigit(static_cast<unsigned char>(c))))
      return false;
  if (digits.empty() || digits.size() > 8) return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, base);
  if (v > 255) return false;
  value = uint8_t(v);
  return true;
}

}  // namespace

std::string socket_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/vantor";
  return "/tmp/vantor-" + std::to_string(unsigned(getuid()));
}

std::string socket_path(uint16_t base) { return socket_dir() + "/lpt-" + hex(base) + ".sock"; }

bool prepare_socket_dir(const std::string& dir, std::string& why) {
  // A directory that already exists goes through the same checks as a new one. lstat below looks
  // at the entry itself, so a symbolic link is refused even when it leads to a directory.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot create " + dir + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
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
  // Tests the group and other bits alone: 0710 & 077 leaves 010 and is refused, 0700 leaves 0 and
  // passes.
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
    why = dir + " has mode " + mode + ": others may enter it (it must be 700)";
    return false;
  }
  return true;
}

// Reads a port address, always as hexadecimal: "0x378", "378h" and "378" all give 0x378 (888).
// `base` is written only on success.
bool parse_port(const std::string& text, uint16_t& base) {
  std::string digits = lower(text);
  // The prefix and the suffix exclude each other: "0x378h" keeps its h and fails the digit test. A
  // lone "h" or "0x" is not stripped and fails there too.
  if (digits.size() > 2 && digits.compare(0, 2, "0x") == 0) digits = digits.substr(2);
  else if (digits.size() > 1 && digits.back() == 'h') digits.pop_back();
  // Four digits are all a 16-bit address can have. Leading zeros count, so "00378" is refused.
  if (digits.empty() || digits.size() > 4) return false;
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
  if (v == 0 || v > 0xFFFF) return false;
  base = uint16_t(v);
  return true;
}

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    if (j > i) words.push_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

// Checks the word count before touching words[n], then each value, and stops at the first error
// with `message` set. `out` is cleared at the start and may be partly filled on failure, so
// callers use it only after Parse::ok.
Parse parse_command(const std::vector<std::string>& words, Command& out, std::string& message,
                    bool internal) {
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
    out.verb = verb == "move" ? Verb::move : Verb::queue;
    if (!axis(words[1])) return Parse::bad;
    if (!parse_int(words[2], out.steps) || out.steps < -kMaxSteps || out.steps > kMaxSteps)
      return bad("bad step count: " + words[2] + " (a whole number, at most 1000000000 either way)");
    // Set before the optional fourth word is looked at, so "move x 200" runs at the default rate.
    out.rate = kDefaultRate;
    if (args == 3 && (!parse_real(words[3], out.rate) || !(out.rate > 0) || out.rate > kMaxRate))
      return bad("bad rate: " + words[3] + " (steps per second, above 0 and at most 10000000)");
  } else if (verb == "glitch") {
    if (!arity(1, 1)) return Parse::usage;
    out.verb = Verb::glitch;
    if (!axis(words[1])) return Parse::bad;
  } else if (verb == "ack") {
    if (!arity(1, 1)) return Parse::usage;
    out.verb = Verb::ack;
    std::string w = lower(words[1]);
    if (w == "off") {
      out.ack = AckMode::off;
    } else if (w == "lines") {
      out.ack = AckMode::lines;
    } else {
      // Any word other than off or lines must be a frequency, so a misspelt mode is reported as a
      // bad ack setting.
      out.ack = AckMode::clock;
      if (!parse_real(words[1], out.hz) || !(out.hz > 0) || out.hz > kMaxAckHz)
        return bad("bad ack setting: " + words[1] + " (off, lines, or a frequency in Hz up to 1000000)");
    }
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

// --- the listener ----------------------------------------------------------

struct Listener::Impl {
  // Not owned: the worker threads use it until stop() has joined them, so the device must outlive
  // the Listener.
  LptDevice* device = nullptr;
  std::string path;
  // Identifies the socket file made by our bind, so that stop() can tell it from a later one at
  // the same path.
  ino_t inode = 0;
  int listen_fd = -1;
  // stop() writes one byte to end the acceptor's poll, which has no timeout. The byte is never
  // read, so the pipe stays readable.
  int wake_pipe[2] = {-1, -1};
  std::thread acceptor;

  struct Worker {
    std::thread thread;
    int fd = -1;
    // Set as the last act of serve(); from then on reap() may join the thread without a real wait
    // and erase the entry.
    std::atomic<bool> done{false};
  };
  std::mutex mu;
  std::condition_variable stopped_cv;
  bool stopping = false;
  // A list, because each thread holds a reference to its own Worker while others are added and
  // erased around it.
  std::list<Worker> workers;

  void accept_loop();
  void serve(Worker& w);
  std::string answer(const std::string& request, int fd);
  void reap();
  void stop();
};

namespace {


// Marks each line as output: "a\nb\n" becomes "= a\n= b\n". A final newline adds no empty line,
// and empty text gives nothing.
std::string output_lines(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    out += "= " + text.substr(i, j - i) + "\n";
    i = j + 1;
  }
  return out;
}

}  // namespace

// --- line transport, shared with the encsim tool ---

bool send_all(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += size_t(n);
  }
  return true;
}

bool read_line(int fd, std::string& line, int timeout_ms, size_t max_length) {
  line.clear();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Time left until one deadline for the whole line, recomputed after each byte and each
    // interrupted call. Less than a full millisecond rounds down to 0 and counts as a timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, int(std::min<long long>(left.count(), 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (line.size() >= max_length) return false;
    line += c;
  }
}

void Listener::Impl::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the socket, so once stop() has written to it no further
    // connection is accepted.
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the connection stays queued; do not
      // spin on it.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::lock_guard<std::mutex> lk(mu);
    // Finished workers are collected only here, when the next connection arrives, or in stop();
    // until then their entries stay in the list.
    reap();
    // stop() shuts down only the connections listed when it sets the flag. One accepted just after
    // that would be missed, so it is closed here and gets no worker.
    if (stopping) {
      ::close(fd);
      return;
    }
    Worker& w = workers.emplace_back();
    // The descriptor must be in place before the thread starts, since serve() reads it without the
    // lock.
    w.fd = fd;
    w.thread = std::thread([this, &w] { serve(w); });
  }
}

// Joins the workers that have finished (mu held).
void Listener::Impl::reap() {
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->done.load()) {
      // Joining with mu held cannot deadlock: serve() has released mu for the last time before it
      // sets `done`.
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

void Listener::Impl::serve(Worker& w) {
  std::string request;
  // A request that times out or is cut short gets no reply. An empty answer sends nothing, as
  // send_all has no bytes to write.
  if (read_line(w.fd, request, kRequestTimeoutMs, kMaxRequest)) send_all(w.fd, answer(request, w.fd));
  {
    // Closing and clearing under mu keeps stop() from shutting down a descriptor number that has
    // been closed and handed out again.
    std::lock_guard<std::mutex> lk(mu);
    ::close(w.fd);
    w.fd = -1;
  }
  w.done.store(true);
}

std::string Listener::Impl::answer(const std::string& request, int fd) {
  Command cmd;
  std::string message;
  // The last argument admits "queue", which is otherwise an unknown command.
  Parse parsed = parse_command(split_words(request), cmd, message, true);
  if (parsed != Parse::ok) return "err " + message + "\n";
  if (cmd.verb == Verb::jog || cmd.verb == Verb::run)
    return "err " + request + " is carried out by encsim itself\n";

  LptBackend& backend = device->backend();
  if (cmd.verb == Verb::status) {
    std::string own = backend.status();
    std::string text = "port=" + hex(device->base()) + "\n" + own;
    // A backend with no status text of its own gets these general lines, taken from the device.
    if (own.empty()) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "backend=%s\ncontrol=0x%02X\nirq=%d\ninterrupts=%llu\n",
                    backend.kind(), unsigned(device->control()), device->irq(),
                    static_cast<unsigned long long>(device->irqs_raised()));
      text += buf;
    }
    return output_lines(text + health_axis_status()) + "ok\n";
  }
  if (cmd.verb == Verb::health) {
    if (cmd.reset) health_reset();
    return output_lines(health_report(device->irq())) + "ok\n";
  }
  // The commands below need the simulator. Status and health have been answered by now, so they
  // work with any backend.
  auto* sim = dynamic_cast<SimBackend*>(&backend);
  if (!sim)
    return "err port " + port_name(device->base()) + " is a real port (" + backend.kind() +
           "): only status is answered there\n";

  switch (cmd.verb) {
    case Verb::byte:
      sim->set_byte(cmd.value);
      break;
    case Verb::queue:
      sim->queue_move(cmd.axis, cmd.steps, cmd.rate);
      break;
    case Verb::move: {
      uint64_t end = sim->queue_move(cmd.axis, cmd.steps, cmd.rate);
      uint64_t now = sim->now_ns();
      // Rounded up, so a move that is not over never reports 0: 1 ns left gives 1 ms, and 1500000
      // ns give 2. The comparison keeps the unsigned subtraction from wrapping when the end has
      // passed.
      uint64_t left_ms = end > now ? (end - now + 999999) / 1000000 : 0;
      // If the client is gone the wait is skipped, but the move has been queued and is not
      // withdrawn here.
      if (!send_all(fd, "~ " + std::to_string(left_ms) + "\n")) return {};
      std::unique_lock<std::mutex> lk(mu);
      for (;;) {
        now = sim->now_ns();
        if (stopping || now >= end) break;
        // At most 50 ms per wait, after which the simulator's clock is read again. mu is released
        // while waiting, so other moves run alongside, and it is held from the test of `stopping`
        // to the wait, so the notice from stop() cannot slip between them.
        uint64_t wait = std::min<uint64_t>(end - now, 50000000);
        stopped_cv.wait_for(lk, std::chrono::nanoseconds(wait));
      }
      if (stopping) return "err the program is ending\n";
      break;
    }
    case Verb::glitch:
      sim->glitch(cmd.axis);
      break;
    case Verb::ack:
      sim->set_ack(cmd.ack, cmd.hz);
      break;
    case Verb::irq:
      device->set_irq(cmd.irq);
      break;
    default:
      break;
  }
  return "ok\n";
}

// Also runs on a half-built Impl when listen() fails, so each step copes with a descriptor of -1,
// a thread never started or an empty path.
void Listener::Impl::stop() {
  {
    std::lock_guard<std::mutex> lk(mu);
    stopping = true;
    for (Worker& w : workers)
      if (w.fd >= 0) ::shutdown(w.fd, SHUT_RDWR);
  }
  stopped_cv.notify_all();
  if (wake_pipe[1] >= 0) {
    char c = 1;
    ssize_t n = ::write(wake_pipe[1], &c, 1);
    (void)n;
  }
  // Only the acceptor adds or reaps workers, so once it is joined the loop below has the list to
  // itself.
  if (acceptor.joinable()) acceptor.join();
  for (;;) {
    std::unique_lock<std::mutex> lk(mu);
    if (workers.empty()) break;
    Worker& w = workers.front();
    // The worker needs mu to close its descriptor, so joining it with the lock held would
    // deadlock.
    lk.unlock();
    w.thread.join();
    lk.lock();
    workers.pop_front();
  }
  // Remove the socket only while it is still ours: a later program may have
  // replaced it after finding this one gone.
  struct stat st;
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode) ::unlink(path.c_str());
  for (int* fd : {&listen_fd, &wake_pipe[0], &wake_pipe[1]})
    if (*fd >= 0) ::close(*fd), *fd = -1;
}

Listener::~Listener() {
  if (impl) impl->stop();
}

const std::string& Listener::path() const { return impl->path; }

std::unique_ptr<Listener> listen(LptDevice& device, std::string& why) {
  std::string dir = socket_dir();
  if (!prepare_socket_dir(dir, why)) return nullptr;
  std::string path = dir + "/lpt-" + hex(device.base()) + ".sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, because the terminating zero copied below needs a byte: with 108
  // bytes the longest path is 107 characters.
  if (path.size() >= sizeof addr.sun_path) {
    why = "the socket path " + path + " is too long";
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  // A socket that accepts a connection belongs to a program still running;
  // one that refuses it was left by a program that ended without removing it.
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) {
    why = std::string("cannot create a socket: ") + std::strerror(errno);
    return nullptr;
  }
  int r = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Saved at once, since close() may overwrite errno.
  int err = errno;
  ::close(probe);
  const std::string taken = "another program already answers encsim for port " +
                            port_name(device.base()) + " (" + path + ")";
  if (r == 0) {
    why = taken;
    return nullptr;
  }
  if (err == ECONNREFUSED) ::unlink(path.c_str());

  auto l = std::make_unique<Listener>();
  l->impl = std::make_unique<Listener::Impl>();
  Listener::Impl& s = *l->impl;
  s.device = &device;
  s.listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0 || ::pipe2(s.wake_pipe, O_CLOEXEC) != 0) {
    why = std::string("cannot create a socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    why = errno == EADDRINUSE ? taken : "cannot bind " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // Set only after bind succeeded: on an earlier failure stop() sees an empty path and leaves the
  // file of whoever holds the address.
  s.path = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) s.inode = st.st_ino;
  if (::listen(s.listen_fd, 16) != 0) {
    why = "cannot listen on " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  // `s` refers to the Impl on the heap, which stays where it is when the unique_ptr is returned.
  // The thread starts last, once everything it reads is set.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
  return l;
}

}  // namespace encsim
}  // namespace pc

// The encsim tool's connection to a running program.
#include "tools/encsim/client.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include "platform/lpt/encsim_protocol.h"
#include "platform/os/plain_text.h"
#include "platform/pc/lpt.h"

namespace encsim_tool {

using pc::port_name;
namespace encsim = pc::encsim;

namespace {

constexpr int kReplyTimeoutMs = 5000;
constexpr int kConnectRetryMs = 2000;
constexpr long long kMaxMoveMs = static_cast<long long>(pc::encsim::kMaxMoveSeconds) * 1000;

int connect_to(uint16_t base, std::string& err) {
  // Without XDG_RUNTIME_DIR the directory is in /tmp, where anyone may have
  // made it first: only one of this user's, closed to others, is trusted.
  std::string dir = encsim::socket_dir(), why;
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT) {
    err = "no program is listening on port " + port_name(base);
    return -1;
  }
  if (!encsim::check_socket_dir(dir, why)) {
    err = "not using the socket of port " + port_name(base) + ": " + why;
    return -1;
  }
  std::string path = encsim::socket_path(base);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    err = "the socket path " + path + " is too long";
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectRetryMs);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
      err = std::string("cannot create a socket: ") + std::strerror(errno);
      return -1;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (!encsim::peer_is_this_user(fd)) {
        ::close(fd);
        err = "the socket of port " + port_name(base) + " is served by another user: not using it";
        return -1;
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    int e = errno;
    ::close(fd);
    if (e == ENOENT || e == ECONNREFUSED) {
      err = "no program is listening on port " + port_name(base);
      return -1;
    }
    // A full backlog: the program is busy; try again for a while.
    if (e == EAGAIN && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    err = e == EAGAIN ? "the program on port " + port_name(base) + " does not answer"
                      : "cannot reach port " + port_name(base) + ": " + std::strerror(e);
    return -1;
  }
}

// An interrupt (Ctrl+C, SIGTERM, SIGHUP) while a move is under way: the
// move is this command's own, so it is stopped before encsim ends.
std::atomic<int> g_interrupt{0};
extern "C" void on_interrupt(int sig) { g_interrupt.store(sig); }
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kInterruptCheckMs = 100;

// Whether a reply line can be read within `timeout_ms`; false also once an
// interrupt has come. The poll is cut into short waits, so that a signal
// that lands just before one is seen soon all the same.
bool reply_ready(int fd, long long timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (g_interrupt.load() != 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;  // the read that follows times out
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, int(std::min<long long>(left.count(), kInterruptCheckMs)));
    if (r > 0 || (r < 0 && errno != EINTR)) return true;
  }
}

std::string request_of(const std::vector<std::string>& words) {
  std::string r;
  for (const std::string& w : words) r += (r.empty() ? "" : " ") + w;
  return r;
}

}  // namespace

int transact(uint16_t base, const std::string& request, std::string& out, std::string& err,
             const std::string& body) {
  out.clear();
  int fd = connect_to(base, err);
  if (fd < 0) return kExitFailed;
  std::string line = request + "\n" + body;
  if (!encsim::send_all(fd, line)) {
    // A program that refused the connection at once has said why.
    if (encsim::read_line(fd, line, 100, encsim::kMaxLine) && line.compare(0, 4, "err ") == 0)
      err = encsim::printable(line.substr(4));
    else
      err = "cannot send to the program on port " + port_name(base);
    ::close(fd);
    return kExitFailed;
  }
  long long timeout = kReplyTimeoutMs;
  for (;;) {
    if (!reply_ready(fd, timeout)) {
      err = "interrupted";
      break;
    }
    if (!encsim::read_line(fd, line, int(timeout), encsim::kMaxLine)) {
      err = "no reply from the program on port " + port_name(base);
      break;
    }
    timeout = kReplyTimeoutMs;
    if (line == "ok") {
      ::close(fd);
      return kExitDone;
    }
    if (line.compare(0, 4, "err ") == 0) {
      err = encsim::printable(line.substr(4));
      break;
    }
    if (line.compare(0, 2, "= ") == 0) {
      out += encsim::printable(line.substr(2)) + "\n";
    } else if (line.compare(0, 2, "~ ") == 0) {
      // A move: wait for its own duration (a day at most), and a margin.
      long long ms = std::strtoll(line.c_str() + 2, nullptr, 10);
      timeout = std::clamp<long long>(ms, 0, kMaxMoveMs) + kReplyTimeoutMs;
    }
  }
  ::close(fd);
  return kExitFailed;
}

int send_command(uint16_t base, const std::vector<std::string>& words, const std::string& where) {
  const bool move = !words.empty() && words.size() >= 2 && strcasecmp(words[0].c_str(), "move") == 0;
  struct sigaction old[std::size(kInterrupts)];
  if (move) {
    struct sigaction on{};
    on.sa_handler = on_interrupt;
    sigemptyset(&on.sa_mask);
    for (size_t i = 0; i < std::size(kInterrupts); ++i) ::sigaction(kInterrupts[i], &on, &old[i]);
  }
  std::string out, err;
  int code = transact(base, request_of(words), out, err);
  // Whatever the program answered, the shell's prompt starts on a line of
  // its own.
  if (!out.empty() && out.back() != '\n') out += '\n';
  bool shown = pc::write_stdout(out, "encsim");
  if (int sig = g_interrupt.load(); move && sig != 0) {
    // The program goes on moving the axis unless told: tell it, then end
    // by the signal, as the shell expects of an interrupted command.
    g_interrupt.store(0);
    std::string stop_out, stop_err;
    if (transact(base, "stop " + words[1], stop_out, stop_err) == kExitDone)
      std::fprintf(stderr, "encsim: %sinterrupted: the move of %s stopped\n", pc::printable(where).c_str(),
                   pc::printable(words[1]).c_str());
    else
      std::fprintf(stderr, "encsim: %sinterrupted, and the move could not be stopped: %s\n",
                   pc::printable(where).c_str(), stop_err.c_str());
    std::fflush(stderr);
    for (size_t i = 0; i < std::size(kInterrupts); ++i) ::sigaction(kInterrupts[i], &old[i], nullptr);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    return 128 + sig;
  }
  if (move)
    for (size_t i = 0; i < std::size(kInterrupts); ++i) ::sigaction(kInterrupts[i], &old[i], nullptr);
  if (code != kExitDone) std::fprintf(stderr, "encsim: %s%s\n", pc::printable(where).c_str(), err.c_str());
  return code == kExitDone && !shown ? kExitFailed : code;
}

}  // namespace encsim_tool

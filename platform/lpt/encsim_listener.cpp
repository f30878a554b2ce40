// The program's side of encsim: a listener per port that answers each
// connection on a thread of its own (a move waits for its end, and moves from
// separate commands run together).
#include "platform/lpt/encsim_listener.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/lpt/encsim_protocol.h"
#include "platform/lpt/ports.h"
#include "platform/lpt/sim.h"
#include "platform/pc/health.h"
#include "platform/pc/lpt.h"

namespace pc {
namespace encsim {

namespace {

constexpr int kRequestTimeoutMs = 5000;

uint64_t ms_until(const SimBackend& sim, uint64_t end) {
  const uint64_t now = sim.now_ns();
  return end > now ? (end - now + 999999) / 1000000 : 0;
}

// Lines of a command's body, read in blocks (a replay sends millions).
struct BodyReader {
  int fd;
  std::string buffer;
  size_t at = 0;
  bool next(std::string& line) {
    for (;;) {
      const size_t end = buffer.find('\n', at);
      if (end != std::string::npos) {
        line.assign(buffer, at, end - at);
        at = end + 1;
        return true;
      }
      if (buffer.size() - at > kMaxLine) return false;
      buffer.erase(0, at);
      at = 0;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, kRequestTimeoutMs);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      char block[1 << 16];
      ssize_t n = ::recv(fd, block, sizeof block, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer.append(block, size_t(n));
    }
  }
};

// The client has gone (its end of the connection closed).
bool hung_up(int fd) {
  char c;
  return fd >= 0 && ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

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

struct Listener::Impl {
  LptDevice* device = nullptr;
  std::string path;
  ino_t inode = 0;
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  std::thread acceptor;

  struct Worker {
    std::thread thread;
    int fd = -1;
    std::atomic<bool> done{false};
  };
  std::mutex mu;
  std::condition_variable stopped_cv;
  bool stopping = false;
  std::list<Worker> workers;

  void accept_loop();
  void serve(Worker& w);
  std::string answer(const std::string& request, int fd);
  void reap();
  void refuse(int fd, const std::string& reply);
  void stop();
  // Waits until the clock of `sim` reaches `end`, the program ends, the
  // client hangs up, or `cut()` holds; answers which.
  enum class Waited { done, stopping, hung_up, cut };
  template <typename Cut>
  Waited wait_until(SimBackend& sim, uint64_t end, int fd, Cut cut);
  std::string play(SimBackend& sim, const Command& cmd, int fd);
};

void Listener::Impl::accept_loop() {
  for (;;) {
    pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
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
    reap();
    if (stopping) {
      ::close(fd);
      return;
    }
    if (workers.size() >= kMaxClients) {
      refuse(fd, "err busy: " + std::to_string(kMaxClients) + " connections are being served\n");
      continue;
    }
    Worker& w = workers.emplace_back();
    w.fd = fd;
    try {
      w.thread = std::thread([this, &w] { serve(w); });
    } catch (const std::system_error&) {
      // No thread to be had (a process or memory limit): this client is
      // told so, the program goes on.
      workers.pop_back();
      refuse(fd, "err busy: cannot serve another connection now\n");
    }
  }
}

// A reply that never blocks the acceptor: a client that does not read it
// loses it.
void Listener::Impl::refuse(int fd, const std::string& reply) {
  ssize_t n = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  (void)n;
  ::close(fd);
}

// Joins the workers that have finished (mu held).
void Listener::Impl::reap() {
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
}

void Listener::Impl::serve(Worker& w) {
  std::string request;
  if (read_line(w.fd, request, kRequestTimeoutMs, kMaxLine)) send_all(w.fd, answer(request, w.fd));
  {
    std::lock_guard<std::mutex> lk(mu);
    ::close(w.fd);
    w.fd = -1;
  }
  w.done.store(true);
}

std::string Listener::Impl::answer(const std::string& request, int fd) {
  Command cmd;
  std::string message;
  Parse parsed = parse_command(split_words(request), cmd, message, true);
  if (parsed != Parse::ok) return "err " + message + "\n";
  if (cmd.verb == Verb::jog || cmd.verb == Verb::run || cmd.verb == Verb::replay)
    return "err " + request + " is carried out by encsim itself\n";

  LptBackend& backend = device->backend();
  if (cmd.verb == Verb::status) {
    std::string own = backend.status();
    std::string text = "port=" + address_hex(device->base()) + "\n" + own;
    if (own.empty()) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "backend=%s\ncontrol=0x%02X\nirq=%d\ninterrupts=%llu\n",
                    backend.kind(), unsigned(device->control()), device->irq(),
                    static_cast<unsigned long long>(device->irqs_raised()));
      text += buf;
    }
    return output_lines(text + health_axis_status() + program_status_lines()) + "ok\n";
  }
  if (cmd.verb == Verb::health) {
    if (cmd.reset) health_reset();
    return output_lines(health_report(device->irq())) + "ok\n";
  }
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
      const uint64_t stops = sim->stops(cmd.axis);
      uint64_t end = sim->queue_move(cmd.axis, cmd.steps, cmd.rate);
      if (!send_all(fd, "~ " + std::to_string(ms_until(*sim, end)) + "\n")) return {};
      Waited w = wait_until(*sim, end, -1, [&] { return sim->stops(cmd.axis) != stops; });
      if (w == Waited::stopping) return "err the program is ending\n";
      if (w == Waited::cut) return "err the move was stopped\n";
      break;
    }
    case Verb::play:
      return play(*sim, cmd, fd);
    case Verb::stop:
      sim->stop(cmd.axis);
      {
        // Taken once, so that no move command is between its look at the
        // stop count and its wait: the notice cannot fall in that gap.
        std::lock_guard<std::mutex> lk(mu);
      }
      stopped_cv.notify_all();  // the moves waiting here answer at once
      break;
    case Verb::glitch: {
      if (cmd.pulses == 0) {
        sim->glitch(cmd.axis);
        break;
      }
      // Pulses take their time: the command answers once they are over.
      const uint64_t end = sim->glitch(cmd.axis, cmd.width_us * 1000, cmd.pulses, cmd.pulse_rate);
      if (!send_all(fd, "~ " + std::to_string(ms_until(*sim, end)) + "\n")) return {};
      if (wait_until(*sim, end, -1, [] { return false; }) == Waited::stopping) return "err the program is ending\n";
      break;
    }
    case Verb::ack:
      sim->set_ack(cmd.ack, cmd.hz);
      break;
    case Verb::irq:
      device->set_irq(cmd.irq);
      break;
    case Verb::ref:
      sim->set_reference(cmd.axis, cmd.every, cmd.at, cmd.line);
      break;
    case Verb::probe:
      sim->set_probe(cmd.axis, cmd.at, cmd.line);
      break;
    default:
      break;
  }
  return "ok\n";
}

template <typename Cut>
Listener::Impl::Waited Listener::Impl::wait_until(SimBackend& sim, uint64_t end, int fd, Cut cut) {
  std::unique_lock<std::mutex> lk(mu);
  for (;;) {
    const uint64_t now = sim.now_ns();
    if (stopping) return Waited::stopping;
    if (cut()) return Waited::cut;
    if (now >= end) return Waited::done;
    if (hung_up(fd)) return Waited::hung_up;
    uint64_t wait = std::min<uint64_t>(end - now, 50000000);
    stopped_cv.wait_for(lk, std::chrono::nanoseconds(wait));
  }
}

// A replay: its events follow the request, one a line. It plays only into
// the mode it was recorded in, since the other sampler would count it
// otherwise.
std::string Listener::Impl::play(SimBackend& sim, const Command& cmd, int fd) {
  const bool irq = (device->control() & kControlIrqEnable) != 0;
  if (irq != cmd.interrupt_mode)
    return std::string("err the capture was made in ") + (cmd.interrupt_mode ? "interrupt" : "polling") +
           " mode, and the program samples port " + port_name(device->base()) + " by " +
           (irq ? "interrupt" : "polling") + " now\n";
  std::vector<ReplayEvent> events;
  events.reserve(cmd.events);
  BodyReader body{fd};
  std::string line;
  for (uint64_t i = 0; i < cmd.events; ++i) {
    ReplayEvent e;
    if (!body.next(line)) return "err the replay's events stopped after " + std::to_string(i) + "\n";
    if (!parse_play_event(line, e)) return "err not a replay event: " + printable(line.substr(0, 60)) + "\n";
    events.push_back(e);
  }
  const uint64_t end = sim.replay(cmd.initial, events, cmd.length_ns, cmd.speed);
  if (!send_all(fd, "~ " + std::to_string(ms_until(sim, end)) + "\n")) {
    sim.replay_finish();
    return {};
  }
  const Waited w = wait_until(sim, end, fd, [] { return false; });
  sim.replay_finish();
  if (w == Waited::stopping) return "err the program is ending\n";
  if (w == Waited::hung_up) return {};
  return "ok\n";
}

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
  if (acceptor.joinable()) acceptor.join();
  for (;;) {
    std::unique_lock<std::mutex> lk(mu);
    if (workers.empty()) break;
    Worker& w = workers.front();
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
  std::string path = socket_path(device.base());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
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
  s.path = path;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) s.inode = st.st_ino;
  if (::listen(s.listen_fd, 16) != 0) {
    why = "cannot listen on " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  s.acceptor = std::thread([&s] { s.accept_loop(); });
  return l;
}

}  // namespace encsim
}  // namespace pc

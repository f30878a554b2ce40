#include "platform/screen/serve/connections.h"

#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace pc::serve {
namespace {

// The answer to a head that did not arrive in time, written straight to the
// socket: the library has sent nothing on it yet (it answers only whole
// requests), and the socket is shut right after.
std::string too_slow_answer(std::chrono::milliseconds head_time) {
  const std::string body = "the request did not arrive within " +
                           std::to_string((head_time.count() + 999) / 1000) + " s\n";
  return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain\r\n"
         "Cache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

std::string address_key(const sockaddr* address) {
  if (!address) return {};
  if (address->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&a->sin_addr), 4);
  }
  if (address->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(address);
    const char* bytes = reinterpret_cast<const char*>(&a->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) return std::string(bytes + 12, 4);
    return std::string(bytes, 16);
  }
  return {};
}

Connections::Connections(const Limits& limits)
    : limits_(limits), too_slow_answer_(too_slow_answer(limits.head_time)) {
  watcher_ = std::thread([this] { run(); });
}

Connections::~Connections() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
}

unsigned Connections::held_by_locked(const std::string& address) const {
  return static_cast<unsigned>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.second.address == address; }));
}

bool Connections::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  const unsigned mine = held_by_locked(address);
  if (entries_.size() >= limits_.connections || mine >= limits_.connections_per_address) return false;
  const unsigned open_to_all = limits_.connections > limits_.reserve ? limits_.connections - limits_.reserve : 0;
  return entries_.size() < open_to_all || mine == 0;
}

void Connections::opened(const void* id, const std::string& address, int fd) {
  {
    std::lock_guard lock(mutex_);
    Entry e;
    e.address = address;
    e.fd = fd;
    e.head_due = Clock::now() + limits_.head_time;
    entries_[id] = e;
  }
  wake_.notify_all();
}

void Connections::closed(const void* id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

void Connections::head_arrived(const void* id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it != entries_.end()) it->second.waiting_for_head = false;
}

void Connections::answered(const void* id) {
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    it->second.waiting_for_head = true;
    it->second.head_due = Clock::now() + limits_.head_time;
  }
  wake_.notify_all();
}

size_t Connections::held() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

uint64_t Connections::heads_cut() {
  std::lock_guard lock(mutex_);
  return heads_cut_;
}

// With the lock held, so that the library, which tells of a close before it
// closes the socket, cannot close it in between.
void Connections::cut_overdue_locked(Clock::time_point now) {
  for (auto& [id, e] : entries_) {
    if (!e.waiting_for_head || e.cut || now < e.head_due) continue;
    e.cut = true;
    ++heads_cut_;
    // Never waits: a peer that has not read lets the answer go.
    (void)::send(e.fd, too_slow_answer_.data(), too_slow_answer_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(e.fd, SHUT_RDWR);
  }
}

void Connections::run() {
  pthread_setname_np(pthread_self(), "vantor-heads");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Asleep until the first head falls due, or until a connection opens.
    auto due = Clock::time_point::max();
    for (const auto& [id, e] : entries_)
      if (e.waiting_for_head && !e.cut) due = std::min(due, e.head_due);
    if (due == Clock::time_point::max()) {
      wake_.wait(lock);
    } else {
      wake_.wait_until(lock, due);
    }
    if (!stopping_) cut_overdue_locked(Clock::now());
  }
}

}  // namespace pc::serve

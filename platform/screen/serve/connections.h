// Every connection the live view's server holds, by the address it comes
// from: who may come in, and which heads have taken too long to arrive.
//
// The library's own timeout restarts on every byte, so a head trickled a
// line at a time would hold its slot for ever. Here each connection's head
// has `head_time` from the moment it opens (or from the answer before it);
// past that, a watcher thread answers 408 and shuts the socket, and the
// library closes it as for a peer that left. The library tells the table of
// each connection it opens and closes, before it closes the socket, so the
// watcher never touches a descriptor that has become another file's.
#pragma once
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/screen/serve/limits.h"

namespace pc::serve {

// What counts as one peer: its address, an IPv4 one also when it comes
// mapped into IPv6. (Not an IPv6 /64: on a shop's network every tablet has
// its address in the same /64.) Bytes, not text; empty for anything else.
std::string address_key(const sockaddr* address);

class Connections {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the watcher; throws std::system_error when no thread can be had.
  explicit Connections(const Limits& limits);
  ~Connections();
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;

  // At accept: whether a connection from `address` may come in.
  bool admit(const std::string& address);
  // The library opened or closed connection `id` (its socket `fd`).
  void opened(const void* id, const std::string& address, int fd);
  void closed(const void* id);
  // Its request head arrived whole; its answer went out, and the next
  // head's time begins.
  void head_arrived(const void* id);
  void answered(const void* id);

  size_t held();
  uint64_t heads_cut();

 private:
  struct Entry {
    std::string address;
    int fd = -1;
    bool waiting_for_head = true;
    bool cut = false;
    Clock::time_point head_due{};
  };
  unsigned held_by_locked(const std::string& address) const;
  void cut_overdue_locked(Clock::time_point now);
  void run();

  const Limits limits_;
  const std::string too_slow_answer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<const void*, Entry> entries_;
  uint64_t heads_cut_ = 0;
  std::thread watcher_;
};

}  // namespace pc::serve

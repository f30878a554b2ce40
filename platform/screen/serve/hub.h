// The viewers of the live view and what each is owed.
//
// One publisher thread copies the cell buffer (one snapshot under its lock,
// at most `frame_interval` apart, only while someone watches), works out the
// changed cells once and appends that message to every viewer's queue. The
// server's one network thread takes each viewer's text as its socket has
// room: a viewer with nothing to send is parked (its connection suspended)
// and woken when there is. A viewer whose queue grows past `queue_bytes`
// cannot keep up: it is dropped, and nobody else waits for it; so is one
// whose socket takes nothing for `drain_bound` (a peer that never reads,
// whose kernel buffers would hold the small keep-alives for ever).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/screen/screen.h"
#include "platform/screen/serve/limits.h"

namespace pc::serve {

// How the hub parks and wakes a viewer's connection. Both are called with
// the hub's lock held: park from within take(), wake from any thread.
struct Parking {
  void (*park)(void* connection) = nullptr;
  void (*wake)(void* connection) = nullptr;
  void* connection = nullptr;
};

struct Viewer {
  std::deque<std::shared_ptr<const std::string>> queue;
  size_t queued_bytes = 0;
  size_t sent_of_front = 0;  // of queue.front(), already taken
  bool dropped = false;
  bool parked = false;
  std::chrono::steady_clock::time_point last_text{};
  Parking parking;
  std::string address;  // the peer's, as address_key() gives it
  // The socket's progress: the acknowledged count that means the peer
  // took all it had been sent at the last progress, and since when.
  uint64_t drain_target = 0;
  bool undrained = false;  // it held unacknowledged bytes when last looked at
  std::chrono::steady_clock::time_point draining_since{};
};

// What the socket of a viewer holds: bytes sent but not yet acknowledged
// by the peer, and the bytes it has acknowledged in all.
struct SocketDrain {
  size_t unsent = 0;
  uint64_t acked = 0;
};

class Hub {
 public:
  // Starts the publisher; throws std::system_error when no thread can be had.
  explicit Hub(const Limits& limits);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // A new viewer, its queue holding the whole screen; nullptr when the
  // viewers are at the limit or the hub stops (`refusal`, when given, then
  // says which: "too many viewers", or "too many viewers from this
  // address").
  std::shared_ptr<Viewer> join(const Parking& parking, const std::string& address = "",
                               const char** refusal = nullptr);
  void leave(const std::shared_ptr<Viewer>& viewer);
  // Up to `max` bytes of the viewer's text into `out`. 0 when there is
  // nothing yet (the viewer is then parked until there is); -1 once it is
  // dropped or the hub stops.
  ssize_t take(Viewer& viewer, char* out, size_t max);
  // Before take(), with what the viewer's socket holds now: true (and the
  // viewer dropped) once the bytes its socket held at the last progress
  // are still not all acknowledged after `drain_bound`. (A peer that reads
  // nothing may still take a few bytes into its kernel now and then: that
  // is no progress.) A parked viewer whose socket held such bytes is woken
  // when that time is up, to be looked at.
  bool stalled(Viewer& viewer, const SocketDrain& drain,
               std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  // Wakes every parked viewer, whose next take() answers -1.
  void stop();

  int viewers();
  uint64_t dropped();
  const Limits& limits() const { return limits_; }

 private:
  void publish_locked();
  void enqueue_locked(Viewer& viewer, std::shared_ptr<const std::string> text);
  void drop_locked(Viewer& viewer);
  void wake_locked(Viewer& viewer);
  void keep_alive_locked();
  void run();

  const Limits limits_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<std::shared_ptr<Viewer>> viewers_;
  uint64_t dropped_ = 0;
  ScreenSnapshot last_{};
  uint64_t generation_ = 0;
  std::thread publisher_;
};

}  // namespace pc::serve

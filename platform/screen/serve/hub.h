// The viewers of the live view and what each is owed.
//
// One publisher thread copies the cell buffer (one snapshot under its lock,
// at most `frame_interval` apart, only while someone watches), works out the
// changed cells once and appends that message to every viewer's queue. The
// server's one network thread takes each viewer's text as its socket has
// room: a viewer with nothing to send is parked (its connection suspended)
// and woken when there is. A viewer whose queue grows past `queue_bytes`
// cannot keep up: it is dropped, and nobody else waits for it.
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

namespace pc::serve {

struct Limits {
  int max_viewers = 32;
  size_t queue_bytes = 256 * 1024;  // about 30 whole frames
  std::chrono::milliseconds frame_interval{33};  // about 30 updates a second
  std::chrono::milliseconds keep_alive{15000};
};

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
};

class Hub {
 public:
  // Starts the publisher; throws std::system_error when no thread can be had.
  explicit Hub(const Limits& limits);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // A new viewer, its queue holding the whole screen; nullptr when the
  // viewers are at the limit or the hub stops.
  std::shared_ptr<Viewer> join(const Parking& parking);
  void leave(const std::shared_ptr<Viewer>& viewer);
  // Up to `max` bytes of the viewer's text into `out`. 0 when there is
  // nothing yet (the viewer is then parked until there is); -1 once it is
  // dropped or the hub stops.
  ssize_t take(Viewer& viewer, char* out, size_t max);
  // Wakes every parked viewer, whose next take() answers -1.
  void stop();

  int viewers();
  uint64_t dropped();
  const Limits& limits() const { return limits_; }

 private:
  void publish_locked();
  void enqueue_locked(Viewer& viewer, std::shared_ptr<const std::string> text);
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

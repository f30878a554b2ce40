// The viewers of the live view and what each is owed.
//
// One publisher thread copies the cell buffer (one snapshot under its lock,
// at most `frame_interval` apart, only while someone watches), works out the
// changed cells once and appends that message to every viewer's queue. Each
// viewer's own thread (an HTTP worker) takes its queue and writes it out. A
// viewer whose queue grows past `queue_bytes` cannot keep up: it is dropped,
// and nobody else waits for it.
#pragma once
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
  std::chrono::milliseconds write_timeout{3000};
};

struct Viewer {
  std::deque<std::shared_ptr<const std::string>> queue;
  size_t queued_bytes = 0;
  bool dropped = false;
  std::condition_variable wake;
};

class Hub {
 public:
  explicit Hub(const Limits& limits);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // A new viewer, its queue holding the whole screen; nullptr when the
  // viewers are at the limit or the hub stops.
  std::shared_ptr<Viewer> join();
  void leave(const std::shared_ptr<Viewer>& viewer);
  // The next text for the viewer: its queued messages, or a keep-alive
  // comment after `keep_alive` of silence. False once it is dropped or the
  // hub stops.
  bool next(Viewer& viewer, std::string& out);
  void stop();

  int viewers();
  uint64_t dropped();
  const Limits& limits() const { return limits_; }

 private:
  void publish_locked();
  void enqueue_locked(Viewer& viewer, std::shared_ptr<const std::string> text);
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

#include "platform/screen/serve/hub.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "platform/screen/serve/screen_text.h"

namespace pc::serve {
namespace {

const std::shared_ptr<const std::string>& keep_alive_text() {
  static const auto text = std::make_shared<const std::string>(": keep-alive\n\n");
  return text;
}

}  // namespace

Hub::Hub(const Limits& limits) : limits_(limits) {
  publisher_ = std::thread([this] { run(); });
}

Hub::~Hub() {
  stop();
  if (publisher_.joinable()) publisher_.join();
}

void Hub::stop() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  for (auto& v : viewers_) wake_locked(*v);
  wake_.notify_all();
}

std::shared_ptr<Viewer> Hub::join(const Parking& parking, const std::string& address, const char** refusal) {
  std::lock_guard lock(mutex_);
  const char* why = nullptr;
  if (stopping_ || static_cast<int>(viewers_.size()) >= limits_.max_viewers) {
    why = "too many viewers";
  } else if (std::count_if(viewers_.begin(), viewers_.end(), [&](auto& v) { return v->address == address; }) >=
             limits_.max_viewers_per_address) {
    why = "too many viewers from this address";
  }
  if (why) {
    if (refusal) *refusal = why;
    return nullptr;
  }
  // Bring everyone up to the screen as it is now, so that the newcomer's
  // whole frame and the others' changes start from the same copy.
  publish_locked();
  auto viewer = std::make_shared<Viewer>();
  viewer->parking = parking;
  viewer->address = address;
  viewer->draining_since = std::chrono::steady_clock::now();
  // The page tries again this soon after the program restarts.
  enqueue_locked(*viewer, std::make_shared<const std::string>("retry: 2000\n\n"));
  enqueue_locked(*viewer, std::make_shared<const std::string>(frame_event(last_)));
  viewers_.push_back(viewer);
  wake_.notify_all();
  return viewer;
}

void Hub::leave(const std::shared_ptr<Viewer>& viewer) {
  std::lock_guard lock(mutex_);
  viewers_.erase(std::remove(viewers_.begin(), viewers_.end(), viewer), viewers_.end());
}

ssize_t Hub::take(Viewer& viewer, char* out, size_t max) {
  std::lock_guard lock(mutex_);
  if (stopping_ || viewer.dropped) return -1;
  size_t done = 0;
  while (done < max && !viewer.queue.empty()) {
    const std::string& front = *viewer.queue.front();
    const size_t n = std::min(max - done, front.size() - viewer.sent_of_front);
    std::memcpy(out + done, front.data() + viewer.sent_of_front, n);
    done += n;
    viewer.sent_of_front += n;
    if (viewer.sent_of_front == front.size()) {
      viewer.queued_bytes -= front.size();
      viewer.queue.pop_front();
      viewer.sent_of_front = 0;
    }
  }
  if (done > 0) {
    viewer.last_text = std::chrono::steady_clock::now();
    return static_cast<ssize_t>(done);
  }
  if (!viewer.parked && viewer.parking.park) {
    viewer.parked = true;
    viewer.parking.park(viewer.parking.connection);
  }
  return 0;
}

bool Hub::stalled(Viewer& viewer, const SocketDrain& drain, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (viewer.dropped) return true;
  viewer.undrained = drain.unsent != 0;
  if (drain.unsent == 0 || drain.acked >= viewer.drain_target) {
    viewer.drain_target = drain.acked + drain.unsent;
    viewer.draining_since = now;
    return false;
  }
  if (now - viewer.draining_since < limits_.drain_bound) return false;
  drop_locked(viewer);
  return true;
}

int Hub::viewers() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(viewers_.begin(), viewers_.end(), [](auto& v) { return !v->dropped; }));
}

uint64_t Hub::dropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void Hub::wake_locked(Viewer& viewer) {
  if (!viewer.parked) return;
  viewer.parked = false;
  if (viewer.parking.wake) viewer.parking.wake(viewer.parking.connection);
}

void Hub::enqueue_locked(Viewer& viewer, std::shared_ptr<const std::string> text) {
  if (viewer.dropped) return;
  if (viewer.queued_bytes + text->size() > limits_.queue_bytes) {
    // It has not taken what it was sent: let it go rather than hold it all.
    drop_locked(viewer);
  } else {
    viewer.queued_bytes += text->size();
    viewer.queue.push_back(std::move(text));
  }
  wake_locked(viewer);
}

void Hub::drop_locked(Viewer& viewer) {
  viewer.dropped = true;
  viewer.queue.clear();
  viewer.queued_bytes = 0;
  viewer.sent_of_front = 0;
  ++dropped_;
}

void Hub::publish_locked() {
  ScreenSnapshot now;
  if (!screen_snapshot(now, generation_)) return;
  std::string changes = changes_event(last_, now);
  last_ = now;
  if (changes.empty()) return;
  auto text = std::make_shared<const std::string>(std::move(changes));
  for (auto& v : viewers_) enqueue_locked(*v, text);
}

// A comment to every viewer that has had nothing for `keep_alive`: it keeps
// proxies from closing the stream, and finds out viewers that have left.
// A viewer whose socket has not drained for `drain_bound` is woken to be
// looked at (and dropped) on time.
void Hub::keep_alive_locked() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& v : viewers_) {
    if (!v->parked) continue;
    if (now - v->last_text >= limits_.keep_alive) {
      v->last_text = now;
      enqueue_locked(*v, keep_alive_text());
    } else if (v->undrained && now - v->draining_since >= limits_.drain_bound) {
      wake_locked(*v);
    }
  }
}

void Hub::run() {
  pthread_setname_np(pthread_self(), "vantor-view");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Nobody watching: no copies at all.
    wake_.wait(lock, [&] { return stopping_ || !viewers_.empty(); });
    if (stopping_) break;
    wake_.wait_for(lock, limits_.frame_interval, [&] { return stopping_; });
    if (stopping_ || viewers_.empty()) continue;
    publish_locked();
    keep_alive_locked();
  }
}

}  // namespace pc::serve

#include "platform/screen/serve/hub.h"

#include <pthread.h>

#include <algorithm>

#include "platform/screen/serve/screen_text.h"

namespace pc::serve {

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
  for (auto& v : viewers_) v->wake.notify_all();
  wake_.notify_all();
}

std::shared_ptr<Viewer> Hub::join() {
  std::lock_guard lock(mutex_);
  if (stopping_ || static_cast<int>(viewers_.size()) >= limits_.max_viewers) return nullptr;
  // Bring everyone up to the screen as it is now, so that the newcomer's
  // whole frame and the others' changes start from the same copy.
  publish_locked();
  auto viewer = std::make_shared<Viewer>();
  enqueue_locked(*viewer, std::make_shared<const std::string>(frame_event(last_)));
  viewers_.push_back(viewer);
  wake_.notify_all();
  return viewer;
}

void Hub::leave(const std::shared_ptr<Viewer>& viewer) {
  std::lock_guard lock(mutex_);
  viewers_.erase(std::remove(viewers_.begin(), viewers_.end(), viewer), viewers_.end());
}

bool Hub::next(Viewer& viewer, std::string& out) {
  out.clear();
  std::unique_lock lock(mutex_);
  const bool woken = viewer.wake.wait_for(lock, limits_.keep_alive, [&] {
    return stopping_ || viewer.dropped || !viewer.queue.empty();
  });
  if (stopping_ || viewer.dropped) return false;
  if (!woken) {
    out = ": keep-alive\n\n";
    return true;
  }
  for (const auto& text : viewer.queue) out += *text;
  viewer.queue.clear();
  viewer.queued_bytes = 0;
  return true;
}

int Hub::viewers() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(viewers_.size());
}

uint64_t Hub::dropped() {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void Hub::enqueue_locked(Viewer& viewer, std::shared_ptr<const std::string> text) {
  if (viewer.dropped) return;
  if (viewer.queued_bytes + text->size() > limits_.queue_bytes) {
    // It has not taken what it was sent: let it go rather than hold it all.
    viewer.dropped = true;
    viewer.queue.clear();
    viewer.queued_bytes = 0;
    ++dropped_;
  } else {
    viewer.queued_bytes += text->size();
    viewer.queue.push_back(std::move(text));
  }
  viewer.wake.notify_all();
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

void Hub::run() {
  pthread_setname_np(pthread_self(), "vantor-view");
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // Nobody watching: no copies at all.
    wake_.wait(lock, [&] { return stopping_ || !viewers_.empty(); });
    if (stopping_) break;
    wake_.wait_for(lock, limits_.frame_interval, [&] { return stopping_; });
    if (!stopping_ && !viewers_.empty()) publish_locked();
  }
}

}  // namespace pc::serve

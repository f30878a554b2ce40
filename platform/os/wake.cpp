/*
 * Counts events so that a sleeper misses none: a caller reads event_count(), tests its own
 * condition, then passes that count to wait_event(), which returns at once if an event came
 * between.
 */
#include "platform/os/wake.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pc {

namespace {
struct Wake {
  std::mutex m;
  std::condition_variable cv;
};
std::atomic<uint64_t> g_event_seq{0};
std::atomic<int> g_event_waiters{0};
// Never destroyed: an interrupt handler may notify during exit.
Wake& events() {
  static Wake* w = new Wake;
  return *w;
}
}  // namespace

void notify_event() {
  g_event_seq.fetch_add(1, std::memory_order_seq_cst);
  if (g_event_waiters.load(std::memory_order_seq_cst) > 0) {
    Wake& w = events();
    // Without the lock the notify could fall between a waiter's test and its sleep, and be lost.
    std::lock_guard<std::mutex> lock(w.m);
    w.cv.notify_all();
  }
}

uint64_t event_count() { return g_event_seq.load(std::memory_order_acquire); }

void wait_event(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  Wake& w = events();
  // Registered before the sequence is tested: under seq_cst either notify_event() sees this waiter
  // or the test sees the new number.
  g_event_waiters.fetch_add(1, std::memory_order_seq_cst);
  {
    std::unique_lock<std::mutex> lock(w.m);
    w.cv.wait_until(lock, deadline,
                    [&] { return g_event_seq.load(std::memory_order_seq_cst) != seen; });
  }
  g_event_waiters.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace pc

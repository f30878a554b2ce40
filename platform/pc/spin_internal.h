// A tiny spin lock for state that is held for a few nanoseconds (the timer's
// writer-side state; reads of its count take no lock). Cheaper than a mutex
// when uncontended, which is the usual case.
#pragma once
#include <atomic>

#include "platform/pc/clock.h"

namespace pc {

class SpinLock {
 public:
  void lock() {
    while (flag_.exchange(true, std::memory_order_acquire)) {
      while (flag_.load(std::memory_order_relaxed)) cpu_pause();
    }
  }
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace pc

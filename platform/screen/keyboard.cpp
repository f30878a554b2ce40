// The keyboard queue. Codes sit in a deque behind a mutex; their number is
// mirrored in the input word, so that key_waiting() is one atomic load and
// no lock when nothing is waiting and no shutdown is pending.
#include "platform/screen/keyboard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/os/input_word.h"
#include "platform/os/shutdown.h"
#include "platform/os/wake.h"
#include "platform/screen/screen.h"

namespace pc {
namespace {

// A runaway producer (a paste into the terminal) cannot grow the queue
// without bound; codes beyond this are dropped.
constexpr size_t kQueueLimit = 1 << 16;
// A shutdown request set from a signal handler cannot notify the condition
// variable, so a blocked read looks at the input word this often.
constexpr auto kRequestPoll = std::chrono::milliseconds(20);

std::mutex g_mutex;
std::condition_variable g_ready;
std::deque<int> g_queue;
std::atomic<EmptyQueueHandler> g_empty_handler{nullptr};
std::atomic<KeyWaitHook> g_wait_hook{nullptr};

// Takes the first code; false when the queue is empty. Caller holds g_mutex.
bool pop(int& code) {
  if (g_queue.empty()) return false;
  code = g_queue.front();
  g_queue.pop_front();
  input::word.fetch_sub(1);
  return true;
}

}  // namespace

// Kept apart so that the test itself is a load, a compare and a return.
[[gnu::noinline]] static bool key_waiting_slow(uint64_t w) {
  if (w & input::kShutdownRequested) {
    take_shutdown_request();
    w = input::word.load();
  }
  // While the shutdown runs a read answers at once, so a key counts as waiting.
  return w != 0;
}

bool key_waiting() {
  uint64_t w = input::word.load(std::memory_order_acquire);
  if (w == 0) [[likely]] return false;
  return key_waiting_slow(w);
}

int read_key() {
  for (;;) {
    take_shutdown_request();
    if (shutting_down()) return kKeyEsc;
    std::unique_lock lock(g_mutex);
    int code;
    if (pop(code)) return code;
    if (EmptyQueueHandler handler = g_empty_handler.load()) {
      // Called without the lock: it may push keys, or throw.
      lock.unlock();
      handler();
      lock.lock();
      if (pop(code)) return code;
    }
    if (KeyWaitHook hook = g_wait_hook.load()) {
      lock.unlock();
      if (hook()) continue;
      lock.lock();
      if (pop(code)) return code;
    }
    g_ready.wait_for(lock, kRequestPoll);
  }
}

bool await_key(uint64_t timeout_ns) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timeout_ns);
  for (;;) {
    if (key_waiting()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // A shutdown request set from a signal handler only shows in the input
    // word: look again at least every kRequestPoll.
    std::unique_lock lock(g_mutex);
    g_ready.wait_until(lock, std::min<std::chrono::steady_clock::time_point>(deadline, now + kRequestPoll),
                       [] { return input::word.load(std::memory_order_acquire) != 0; });
  }
}

int wait_key() {
  int key = read_key();
  return key == 0 ? read_key() : key;
}

// As the PC library's echoing read: the character goes to the text position
// in the current colours; the leading 0 of an extended key is not written.
int read_key_echo() {
  int code = read_key();
  if (shutting_down()) return code;
  if (code > 0 && code < 256) {
    char text[2] = {static_cast<char>(code), 0};
    write_text(text);
  }
  return code;
}

void push_key(int code) {
  {
    std::lock_guard lock(g_mutex);
    if (g_queue.size() >= kQueueLimit) return;
    g_queue.push_back(code);
    input::word.fetch_add(1, std::memory_order_release);
  }
  g_ready.notify_all();
  notify_event();
}

void push_keys(std::initializer_list<int> codes) { push_keys(codes.begin(), static_cast<int>(codes.size())); }

void push_keys(const int* codes, int count) {
  {
    std::lock_guard lock(g_mutex);
    // All of them or none: half a key would be a key of its own.
    if (count < 0 || g_queue.size() + static_cast<size_t>(count) > kQueueLimit) return;
    for (int i = 0; i < count; ++i) g_queue.push_back(codes[i]);
    input::word.fetch_add(static_cast<unsigned>(count), std::memory_order_release);
  }
  g_ready.notify_all();
  notify_event();
}

void push_text(const char* text) {
  if (!text) return;
  for (const char* p = text; *p; ++p) push_key(static_cast<unsigned char>(*p));
}

void keyboard_clear() {
  std::lock_guard lock(g_mutex);
  input::word.fetch_sub(g_queue.size());
  g_queue.clear();
}

void set_empty_queue_handler(EmptyQueueHandler handler) { g_empty_handler.store(handler); }

void set_key_wait_hook(KeyWaitHook hook) { g_wait_hook.store(hook); }

}  // namespace pc

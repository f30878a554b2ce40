/*
 * Hands file replacements and log appends to one background thread, so that callers wait for a
 * mutex and not for the disk. Callers leave work in the shared Writer and signal `wake`; run()
 * takes it out, writes with the mutex released, then records an outcome and signals `idle`.
 * Replacements share a single slot where the newest wins, while appends queue in order.
 * replace_later_finish() drains both before it ends the thread.
 */
#include "platform/os/replace_later.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/os/files.h"

namespace pc {
namespace {

// Made once and never destroyed: the program may end (std::exit) while the
// thread still runs, and a std::thread destroyed while it runs would abort.
struct Writer {
  std::mutex mutex;
  std::condition_variable wake;  // work handed over, or quit
  std::condition_variable idle;  // a write finished
  std::thread* thread = nullptr;
  bool quit = false;
  bool busy = false;
  bool pending = false;
  std::string name, text;
  uint64_t next_ticket = 0, pending_ticket = 0;
  ReplaceOutcome outcome;
  struct Append {
    std::string name, text, old_name;
    long long limit;
  };
  std::deque<Append> appends;
  size_t append_bytes = 0;  // text waiting in `appends`
  AppendOutcome append_outcome;
};

Writer& writer() {
  static Writer* w = new Writer;
  return *w;
}

// The appends waiting, in order; the caller holds the lock and gets it back.
void append_waiting(Writer& w, std::unique_lock<std::mutex>& lock) {
  while (!w.appends.empty()) {
    Writer::Append a = std::move(w.appends.front());
    w.appends.pop_front();
    // Uncounted before the write starts, so the limit in append_later() covers queued text and not
    // the entry being written.
    w.append_bytes -= a.text.size();
    w.busy = true;
    lock.unlock();
    const int error = append_file(a.name.c_str(), a.text, a.limit, a.old_name.c_str());
    lock.lock();
    w.busy = false;
    w.append_outcome = {w.append_outcome.done + 1, error == 0, error};
    w.idle.notify_all();
  }
}

void run(Writer& w) {
  std::unique_lock lock(w.mutex);
  for (;;) {
    // Waiting appends go before a waiting replacement. Quit is honoured only once both are gone.
    w.wake.wait(lock, [&] { return w.pending || !w.appends.empty() || w.quit; });
    append_waiting(w, lock);
    if (!w.pending) {
      if (w.quit) return;
      continue;
    }
    std::string name = std::move(w.name), text = std::move(w.text);
    const uint64_t ticket = w.pending_ticket;
    // Cleared before unlocking, so that contents handed over during the write set it again and get
    // the next pass.
    w.pending = false;
    w.busy = true;
    lock.unlock();
    const bool ok = replace_now(name, text);
    // Read before lock.lock(), which could change errno.
    const int error = ok ? 0 : errno;
    lock.lock();
    w.busy = false;
    w.outcome = {ticket, ok, error};
    w.idle.notify_all();
  }
}

// The caller holds the writer's lock.
void start_locked(Writer& w) {
  if (w.thread) return;
  w.quit = false;
  w.thread = new std::thread(run, std::ref(w));
}

}  // namespace

void replace_later_start() {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  start_locked(w);
}

uint64_t replace_later(const std::string& name, std::string text) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  start_locked(w);
  w.name = name;
  w.text = std::move(text);
  w.pending = true;
  // A displaced ticket never shows up in the outcome: with 1 being written, handing over 2 and
  // then 3 makes the outcome go from 1 to 3.
  w.pending_ticket = ++w.next_ticket;
  w.wake.notify_one();
  return w.pending_ticket;
}

bool append_later(const std::string& name, std::string text, long long limit, const std::string& old_name) {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  // Tested before the new text is added, so one large text can take the total past the limit.
  if (w.append_bytes > kMostAppendWaiting) return false;
  start_locked(w);
  w.append_bytes += text.size();
  w.appends.push_back({name, std::move(text), old_name, limit});
  w.wake.notify_one();
  return true;
}

AppendOutcome append_later_outcome() {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  return w.append_outcome;
}

ReplaceOutcome replace_later_outcome() {
  Writer& w = writer();
  std::lock_guard lock(w.mutex);
  return w.outcome;
}

void replace_later_finish() {
  Writer& w = writer();
  std::thread* thread = nullptr;
  {
    std::unique_lock lock(w.mutex);
    // True at once when no thread was ever started.
    w.idle.wait(lock, [&] { return !w.pending && !w.busy && w.appends.empty(); });
    w.quit = true;
    w.wake.notify_one();
    thread = w.thread;
    w.thread = nullptr;
  }
  if (thread) {
    // Joined with the mutex released, since run() needs it to see `quit` and return.
    thread->join();
    delete thread;
  }
}

bool replace_now(const std::string& name, const std::string& text) {
  SafeReplace replace(name.c_str());
  bool written = replace.file() != nullptr &&
                 std::fwrite(text.data(), 1, text.size(), replace.file()) == text.size();
  if (written) written = replace.commit();
  // A short fwrite can leave error() at 0; EIO keeps the failure from reading as success.
  if (!written) errno = replace.error() ? replace.error() : EIO;
  return written;
}

}  // namespace pc

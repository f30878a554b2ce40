// The capture's writer thread. It looks at the buffer every millisecond: at a
// hundred thousand changes a second that is a hundred events a look, far
// from the buffer's quarter million, so a busy disk or a descheduled writer
// has seconds before anything drops.
#include "platform/os/capture.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "platform/os/vcd.h"

namespace pc {

namespace capture_detail {
Ring ring;
}  // namespace capture_detail

namespace {

using capture_detail::kSlots;
using capture_detail::ring;

constexpr size_t kFlushBytes = 1 << 16;
// Room kept under the file limit for the file's last lines.
constexpr uint64_t kEndRoom = 512;

struct Writer {
  std::mutex mu;  // guards the report and the thread's start and end
  std::thread thread;
  std::atomic<bool> stop_asked{false};
  std::atomic<bool> armed{false};
  CaptureSetup setup;
  int fd = -1;
  uint64_t start_ns = 0;
  std::string mode;
  uint8_t data = 0, status = 0;  // levels as last written
  uint64_t last_t = 0;
  bool timed = false;            // a time line was written since the header
  std::string out;
  CaptureReport report;          // under mu
  uint64_t written = 0;          // bytes on disk (the thread's)
  uint64_t changes = 0;
};

// Never destroyed: a capture still running at exit is left to the kernel.
Writer& writer() {
  static Writer* w = new Writer;
  return *w;
}

void sleep_ns(uint64_t ns) {
  timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  nanosleep(&ts, nullptr);
}

std::string date_now() {
  char text[64];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

bool flush(Writer& w) {
  size_t off = 0;
  while (off < w.out.size()) {
    ssize_t n = ::write(w.fd, w.out.data() + off, w.out.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += size_t(n);
  }
  w.written += w.out.size();
  w.out.clear();
  std::lock_guard<std::mutex> lk(w.mu);
  w.report.bytes = w.written;
  w.report.changes = w.changes;
  w.report.dropped = ring.dropped.load(std::memory_order_relaxed);
  return true;
}

void at_time(Writer& w, uint64_t clock_at) {
  uint64_t t = clock_at > w.start_ns ? clock_at - w.start_ns : 0;
  if (t < w.last_t) t = w.last_t;  // a producer's clock never runs back, but be sure
  if (w.timed && t == w.last_t) return;
  vcd::append_time(w.out, t);
  w.last_t = t;
  w.timed = true;
}

// One event into the text.
void write_event(Writer& w, const CaptureEvent& e) {
  const size_t status_wires = w.setup.status_bits.size();
  switch (e.kind) {
    case CaptureEvent::data:
    case CaptureEvent::status: {
      const bool data = e.kind == CaptureEvent::data;
      const unsigned changed = data ? unsigned(e.value ^ w.data) : unsigned(e.value ^ w.status);
      if (e.arg != 0) {
        at_time(w, e.at);
        vcd::append_comment(w.out, "dropped " + std::to_string(e.arg) + " changes");
      }
      if (changed == 0) return;
      at_time(w, e.at);
      if (data) {
        for (unsigned d = changed; d != 0; d &= d - 1) {
          const int bit = __builtin_ctz(d);
          vcd::append_level(w.out, bit, (e.value >> bit) & 1);
        }
        w.data = e.value;
      } else {
        for (size_t i = 0; i < status_wires; ++i) {
          const int bit = w.setup.status_bits[i];
          if ((changed >> bit) & 1) vcd::append_level(w.out, int(8 + i), (e.value >> bit) & 1);
        }
        w.status = e.value;
      }
      ++w.changes;
      return;
    }
    case CaptureEvent::gap:
      at_time(w, e.at);
      vcd::append_comment(w.out, "gap " + std::to_string(e.arg) + " us");
      return;
    case CaptureEvent::merged:
      at_time(w, e.at);
      vcd::append_comment(w.out, "merged " + std::to_string(e.arg) + " edges");
      return;
    case CaptureEvent::mode: {
      const std::string mode = e.value ? "interrupt" : "polling";
      if (mode == w.mode) return;
      w.mode = mode;
      at_time(w, e.at);
      vcd::append_comment(w.out, "mode " + mode);
      return;
    }
  }
}

void write_header(Writer& w) {
  vcd::Header h;
  h.date = date_now();
  h.version = w.setup.version;
  h.mode = w.mode;
  h.wires = w.setup.wires;
  for (int i = 0; i < 8; ++i) h.initial.push_back((w.data >> i) & 1);
  for (int bit : w.setup.status_bits) h.initial.push_back((w.status >> bit) & 1);
  w.out = vcd::header_text(h);
  w.timed = true;  // #0 is in the header
  w.last_t = 0;
}

// Writes what the buffer holds; answers why the capture must end, or "".
std::string drain(Writer& w) {
  const uint64_t limit = w.setup.limit_bytes > kEndRoom ? w.setup.limit_bytes - kEndRoom : 0;
  uint64_t tail = ring.tail.load(std::memory_order_relaxed);
  const uint64_t head = ring.head.load(std::memory_order_acquire);
  std::string why;
  for (; tail != head; ++tail) {
    if (w.written + w.out.size() >= limit) {
      why = "limit";
      break;
    }
    write_event(w, ring.slots[tail & (kSlots - 1)]);
    if (w.out.size() >= kFlushBytes && !flush(w)) {
      why = "error";
      break;
    }
  }
  ring.tail.store(tail, std::memory_order_release);
  return why;
}

void finish(Writer& w, const std::string& ended) {
  const uint64_t now = w.setup.clock ? w.setup.clock() : w.start_ns;
  uint64_t end_at = now;
  if (ended == "time") end_at = w.start_ns + w.setup.seconds * 1'000'000'000ull;
  at_time(w, end_at);
  const uint64_t dropped = ring.dropped.load(std::memory_order_relaxed);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", double(w.last_t) / 1e9);
  vcd::append_comment(w.out, "end after " + std::string(seconds) + " s: " + std::to_string(w.changes) +
                                 " changes, " + std::to_string(dropped) + " dropped");
  if (ended == "limit")
    vcd::append_comment(w.out, "ended at the file limit of " + std::to_string(w.setup.limit_bytes) + " bytes");
  const bool ok = ended != "error" && flush(w) && (::fsync(w.fd) == 0 || errno == EINVAL);
  ::close(w.fd);
  w.fd = -1;
  std::lock_guard<std::mutex> lk(w.mu);
  w.report.running = false;
  w.report.ended = ok ? ended : "error";
  w.report.bytes = w.written;
  w.report.changes = w.changes;
  w.report.dropped = dropped;
}

void thread_main(Writer& w) {
  while (!w.armed.load(std::memory_order_acquire) && !w.stop_asked.load(std::memory_order_acquire))
    sleep_ns(w.setup.look_ns);
  if (!w.armed.load(std::memory_order_acquire)) {  // stopped before it began: an empty file
    ::close(w.fd);
    w.fd = -1;
    std::lock_guard<std::mutex> lk(w.mu);
    w.report.running = false;
    return;
  }
  // The header names the mode the first change was read in: until one
  // comes, the samplers' mode events only set it (a readout switched to
  // interrupts after the start has a header that says so, and no comment
  // among the changes that a tool might stop at).
  for (bool first_change = false; !first_change;) {
    const bool last = w.stop_asked.load(std::memory_order_acquire);
    uint64_t tail = ring.tail.load(std::memory_order_relaxed);
    const uint64_t head = ring.head.load(std::memory_order_acquire);
    for (; tail != head; ++tail) {
      const CaptureEvent& e = ring.slots[tail & (kSlots - 1)];
      if (e.kind != CaptureEvent::mode) {
        first_change = true;
        break;
      }
      w.mode = e.value ? "interrupt" : "polling";
    }
    ring.tail.store(tail, std::memory_order_release);
    if (last) break;
    if (!first_change) sleep_ns(w.setup.look_ns);
  }
  write_header(w);
  std::string ended;
  for (;;) {
    const bool last = w.stop_asked.load(std::memory_order_acquire);
    ended = drain(w);
    if (!ended.empty()) break;
    if (w.setup.seconds != 0 && w.setup.clock &&
        w.setup.clock() - w.start_ns >= w.setup.seconds * 1'000'000'000ull) {
      ended = "time";
      break;
    }
    if (last) break;
    if (!w.out.empty() && !flush(w)) {
      ended = "error";
      break;
    }
    sleep_ns(w.setup.look_ns);
  }
  ring.on.store(false, std::memory_order_relaxed);
  finish(w, ended);
}

}  // namespace

bool capture_open(const CaptureSetup& setup, std::string& why) {
  Writer& w = writer();
  std::lock_guard<std::mutex> lk(w.mu);
  if (w.thread.joinable()) {
    if (w.report.running) {
      why = "a capture is running (" + w.report.path + ")";
      return false;
    }
    w.thread.join();  // it ended by itself
  }
  const int fd = ::open(setup.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "cannot write " + setup.path + ": " + std::strerror(errno);
    return false;
  }
  if (!ring.slots) {
    ring.slots = new CaptureEvent[kSlots];
    // Touched now, so that no page fault waits in a sampler's first pushes.
    std::memset(static_cast<void*>(ring.slots), 0, kSlots * sizeof(CaptureEvent));
  }
  w.setup = setup;
  w.fd = fd;
  w.written = w.changes = 0;
  w.out.clear();
  w.stop_asked.store(false);
  w.armed.store(false);
  w.report = CaptureReport{};
  w.report.running = w.report.ran = true;
  w.report.path = setup.path;
  w.thread = std::thread([&w] { thread_main(w); });
  return true;
}

void capture_go(uint64_t start_ns, uint8_t data, uint8_t status, const std::string& mode) {
  Writer& w = writer();
  {
    std::lock_guard<std::mutex> lk(w.mu);
    if (!w.report.running || w.armed.load()) return;
    w.start_ns = start_ns;
    w.mode = mode;
    w.data = data;
    w.status = status;
    w.report.start_ns = start_ns;
  }
  ring.head.store(0, std::memory_order_relaxed);
  ring.tail.store(0, std::memory_order_relaxed);
  ring.dropped.store(0, std::memory_order_relaxed);
  ring.dropped_run = 0;
  w.armed.store(true, std::memory_order_release);
  ring.on.store(true, std::memory_order_release);
}

std::string capture_stop() {
  Writer& w = writer();
  ring.on.store(false, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lk(w.mu);
    if (!w.thread.joinable()) return "";
  }
  w.stop_asked.store(true, std::memory_order_release);
  w.thread.join();
  return capture_summary(capture_report());
}

CaptureReport capture_report() {
  Writer& w = writer();
  std::lock_guard<std::mutex> lk(w.mu);
  CaptureReport r = w.report;
  if (r.running) r.dropped = ring.dropped.load(std::memory_order_relaxed);
  return r;
}

std::string capture_summary(const CaptureReport& r) {
  if (!r.ran) return "";
  std::string text = "capture " + r.path + ": " + std::to_string(r.changes) + " changes, " +
                     std::to_string(r.dropped) + " dropped, " + std::to_string(r.bytes) + " bytes";
  if (r.ended == "time") text += " (ended at its time)";
  else if (r.ended == "limit") text += " (ended at its file limit)";
  else if (r.ended == "error") text += " (a write failed: the file is cut short)";
  return text;
}

}  // namespace pc

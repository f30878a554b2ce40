// A capture of a port's lines into a Value Change Dump (vcd.h), written by
// a thread of its own. The samplers push events into a bounded buffer and
// never wait: with the buffer full an event is dropped and counted, and the
// file says how many (at the place, and at the end). The writer ends the
// capture by itself at its time limit or its file limit.
//
// One producer at a time (whichever sampler is active: the two never run
// at once, and the hand-over between them orders their pushes).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct CaptureEvent {
  enum Kind : uint8_t { data, status, gap, merged, mode };
  uint64_t at;    // clock time (ns)
  uint32_t arg;   // data, status: events dropped just before; gap: us; merged: edges
  Kind kind;
  uint8_t value;  // data: pins 0-7; status: the status lines (bits 3-7);
                  // mode: 0 polling, 1 interrupt (the sampler that reads from here on)
};

struct CaptureSetup {
  std::string path;                // made or replaced
  std::vector<std::string> wires;  // data pins 0-7, then the status lines read
  std::vector<int> status_bits;    // the status register's bit of each status wire
  std::string version;             // the program's name and version
  uint64_t limit_bytes = 64ull << 20;
  uint64_t seconds = 0;            // 0: until capture_stop()
  uint64_t (*clock)() = nullptr;   // the samplers' clock
  uint64_t look_ns = 1'000'000;    // how often the writer looks at the buffer
};

namespace capture_detail {
inline constexpr uint64_t kSlots = 1u << 18;  // 4 MB of events
struct Ring {
  std::atomic<bool> on{false};
  CaptureEvent* slots = nullptr;  // kSlots, made once
  std::atomic<uint64_t> head{0};  // written by the producer
  std::atomic<uint64_t> tail{0};  // written by the writer thread
  std::atomic<uint64_t> dropped{0};
  uint32_t dropped_run = 0;       // the producer's: drops since its last push
};
extern Ring ring;
}  // namespace capture_detail

// Whether events are taken (the samplers' one test on every read).
inline bool capture_on() { return capture_detail::ring.on.load(std::memory_order_relaxed); }

// Wait-free; the producer's side.
inline void capture_push(CaptureEvent e) {
  capture_detail::Ring& r = capture_detail::ring;
  const uint64_t head = r.head.load(std::memory_order_relaxed);
  if (head - r.tail.load(std::memory_order_acquire) >= capture_detail::kSlots) [[unlikely]] {
    ++r.dropped_run;
    r.dropped.store(r.dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return;
  }
  if (e.kind == CaptureEvent::data || e.kind == CaptureEvent::status) {
    e.arg = r.dropped_run;
    r.dropped_run = 0;
  }
  r.slots[head & (capture_detail::kSlots - 1)] = e;
  r.head.store(head + 1, std::memory_order_release);
}

// Opens the file and starts the writer; nothing is taken yet. False with
// the reason (the file cannot be made, or a capture runs).
bool capture_open(const CaptureSetup& setup, std::string& why);
// From `start_ns` on (time 0 of the file) events are taken; `data` and
// `status` are the lines then, `mode` the sampler that reads them
// ("polling" or "interrupt") unless the first event names another: the
// header waits for that. The caller holds the producer off.
void capture_go(uint64_t start_ns, uint8_t data, uint8_t status, const std::string& mode);
// Stops taking events, writes what is left and the file's end, closes it.
// Answers the summary line (empty when no capture ran).
std::string capture_stop();

struct CaptureReport {
  bool running = false;   // events are being taken
  bool ran = false;       // a capture was started since the program began
  std::string path;
  uint64_t changes = 0;   // written
  uint64_t dropped = 0;
  uint64_t bytes = 0;     // of the file
  uint64_t start_ns = 0;
  std::string ended;      // why it ended by itself: "", "time", "limit", "error"
};
CaptureReport capture_report();
// The summary: "capture FILE: N changes in S s, M dropped, B bytes (ended
// at its limit)".
std::string capture_summary(const CaptureReport& r);

}  // namespace pc

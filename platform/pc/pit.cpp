// Channel 0 of the 8253 at 40h/43h. The count is computed from the clock at
// the moment it is read or latched, never ticked: after `e` input ticks since
// the count N was loaded, mode 2 shows N - e mod N and has passed zero e / N
// times. Each passage is an edge on IRQ 0, handed to the 8259 when the count
// is brought up to date (pit_update: before the 8259 reports or delivers).
//
// Modelled: control words for channel 0 (latch, access modes LSB / MSB /
// LSB then MSB, modes 0-5), the 8254 read-back command for channel 0. Not
// modelled: BCD counting (counts in binary), channels 1 and 2 (read FFh,
// writes ignored), gate-triggered modes 1 and 5 (the gate never rises: the
// count holds).
#include "platform/pc/pit.h"

#include <mutex>

#include "platform/pc/board_internal.h"
#include "platform/pc/clock.h"
#include "platform/pc/spin_internal.h"

namespace pc {

namespace {

// Control word fields (port 43h).
constexpr uint8_t kSelectShift = 6;     // 0-2 channel, 3 read-back
constexpr uint8_t kAccessShift = 4;     // 0 latch, 1 LSB, 2 MSB, 3 LSB then MSB
constexpr uint8_t kModeShift = 1;
constexpr uint8_t kBcd = 0x01;
constexpr uint8_t kAccessLatch = 0, kAccessLsb = 1, kAccessMsb = 2, kAccessBoth = 3;
// Read-back command (8254): bits active low.
constexpr uint8_t kReadBackNoCount = 0x20;
constexpr uint8_t kReadBackNoStatus = 0x10;
constexpr uint8_t kReadBackChannel0 = 0x02;

// 1193182 / 10^9 reduced: ticks = ns * 596591 / 5 * 10^8.
constexpr uint64_t kTickNum = 596591;
constexpr uint64_t kTickDen = 500000000;

// floor(ns * kTickNum / kTickDen), exact for every 64-bit ns: an estimate
// by the rounded-up reciprocal (2^64 * kTickNum / kTickDen) is at most one
// too large, and one comparison corrects it.
constexpr uint64_t kTickReciprocal = 0x4e3245ab0d92ef;
uint64_t ticks_in(uint64_t ns) {
  uint64_t t = uint64_t(((unsigned __int128)ns * kTickReciprocal) >> 64);
  if ((unsigned __int128)t * kTickDen > (unsigned __int128)ns * kTickNum) --t;
  return t;
}

// First nanosecond at which `ticks` have elapsed.
uint64_t ns_for_ticks(uint64_t ticks) {
  unsigned __int128 n = (unsigned __int128)ticks * kTickDen + (kTickNum - 1);
  return uint64_t(n / kTickNum);
}

// The counting state, written under g_lock and read without it: a reader
// takes a consistent copy through the sequence number (odd while a writer
// is at work), so the count read on the hot path makes no atomic
// read-modify-write.
struct Counting {
  uint32_t reload = 65536;  // N: 1-65536
  uint8_t mode = 2;
  bool counting = true;     // false from a control word until the count is written
  uint16_t frozen = 0;      // the count shown while not counting
  uint64_t load_ns = 0;     // clock at the count's load
};

std::atomic<uint32_t> g_seq{0};
std::atomic<uint32_t> g_reload{65536};
std::atomic<uint32_t> g_mode_word{2 | 1u << 8};  // mode | counting << 8 | frozen << 16
std::atomic<uint64_t> g_load_ns{0};
std::atomic<bool> g_started{false};
std::atomic<uint64_t> g_passages_seen{0};

// What the register-read side holds: the latched count and status and the
// read flip-flop. One word, loaded and stored (not exchanged): as on the
// chip, two flows reading the count at the same time garble each other's
// bytes, and nothing worse happens.
constexpr uint32_t kRdCountLatched = 1u << 16;
constexpr uint32_t kRdStatusLatched = 1u << 17;
constexpr uint32_t kRdHighNext = 1u << 18;
constexpr int kRdAccessShift = 19;
constexpr int kRdStatusShift = 24;
std::atomic<uint32_t> g_rd{uint32_t(kAccessBoth) << kRdAccessShift};

// Writer-only state, under g_lock.
SpinLock g_lock;
bool g_write_high_next = false;
uint8_t g_staged_low = 0;
bool g_bcd = false;

std::atomic<ClockFn> g_clock{nullptr};

uint64_t now_ns() {
  ClockFn clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock() : monotonic_ns();
}

Counting read_counting() {
  Counting c;
  for (;;) {
    // Acquire loads of the fields: a field from a writer that has begun
    // makes its odd sequence number visible to the second look.
    uint32_t s1 = g_seq.load(std::memory_order_acquire);
    c.reload = g_reload.load(std::memory_order_acquire);
    uint32_t w = g_mode_word.load(std::memory_order_acquire);
    c.load_ns = g_load_ns.load(std::memory_order_acquire);
    if (!(s1 & 1) && g_seq.load(std::memory_order_relaxed) == s1) {
      c.mode = uint8_t(w);
      c.counting = (w >> 8) & 1;
      c.frozen = uint16_t(w >> 16);
      return c;
    }
  }
}

void write_counting_locked(const Counting& c) {
  uint32_t s = g_seq.load(std::memory_order_relaxed);
  g_seq.store(s + 1, std::memory_order_relaxed);
  g_reload.store(c.reload, std::memory_order_release);
  g_mode_word.store(uint32_t(c.mode) | uint32_t(c.counting) << 8 | uint32_t(c.frozen) << 16,
                    std::memory_order_release);
  g_load_ns.store(c.load_ns, std::memory_order_release);
  g_seq.store(s + 2, std::memory_order_release);
}

bool periodic(uint8_t mode) { return mode == 2 || mode == 3; }
bool one_shot(uint8_t mode) { return mode == 0 || mode == 4; }

uint64_t elapsed_ticks(const Counting& c, uint64_t now) {
  return now > c.load_ns ? ticks_in(now - c.load_ns) : 0;
}

// e mod N and e / N; N = 65536, the usual reload, without a division.
uint64_t ticks_into_period(uint64_t e, uint32_t n) { return n == 65536 ? (e & 0xFFFF) : e % n; }
uint64_t periods(uint64_t e, uint32_t n) { return n == 65536 ? (e >> 16) : e / n; }

uint16_t count_at(const Counting& c, uint64_t now) {
  if (!c.counting) return c.frozen;
  uint64_t e = elapsed_ticks(c, now);
  if (periodic(c.mode)) return uint16_t(c.reload - ticks_into_period(e, c.reload));
  if (one_shot(c.mode)) return uint16_t(c.reload - e);
  return uint16_t(c.reload);  // gate-triggered modes: the gate never rises
}

// Zero passages since the load: each one is an edge on IRQ 0.
uint64_t passages_at(const Counting& c, uint64_t now) {
  if (!c.counting) return 0;
  uint64_t e = elapsed_ticks(c, now);
  if (periodic(c.mode)) return periods(e, c.reload);
  if (one_shot(c.mode)) return e >= c.reload ? 1 : 0;
  return 0;
}

// Power-on: the count starts running at first use, from 65536 in mode 2.
void ensure_started() {
  if (g_started.load(std::memory_order_acquire)) return;
  std::lock_guard<SpinLock> lock(g_lock);
  if (g_started.load(std::memory_order_relaxed)) return;
  Counting c = read_counting();
  c.load_ns = now_ns();
  write_counting_locked(c);
  g_started.store(true, std::memory_order_release);
}

// Edges due since the last look, under g_lock.
uint64_t take_passages_locked(const Counting& c, uint64_t now) {
  uint64_t p = passages_at(c, now);
  uint64_t seen = g_passages_seen.load(std::memory_order_relaxed);
  if (p <= seen) return 0;
  g_passages_seen.store(p, std::memory_order_relaxed);
  return p - seen;
}

void load_locked(Counting& c, uint32_t value, uint64_t now) {
  c.reload = value ? value : 65536;
  c.counting = true;
  c.load_ns = now;
  g_passages_seen.store(0, std::memory_order_relaxed);
}

uint8_t status_of(const Counting& c, uint64_t now, uint32_t access) {
  bool out = periodic(c.mode) ? count_at(c, now) != 1 : passages_at(c, now) > 0;
  return uint8_t((out ? 0x80 : 0) | (c.counting ? 0 : 0x40) | access << kAccessShift |
                 c.mode << kModeShift | (g_bcd ? kBcd : 0));
}

void latch_count() {
  uint32_t rd = g_rd.load(std::memory_order_relaxed);
  if (rd & kRdCountLatched) return;  // the first latch holds until it is read
  uint16_t count = count_at(read_counting(), now_ns());
  g_rd.store((rd & ~0xFFFFu) | kRdCountLatched | count, std::memory_order_relaxed);
}

uint8_t read_count_register() {
  uint32_t rd = g_rd.load(std::memory_order_relaxed);
  if (rd & kRdStatusLatched) {
    g_rd.store(rd & ~kRdStatusLatched, std::memory_order_relaxed);
    return uint8_t(rd >> kRdStatusShift);
  }
  uint16_t v = (rd & kRdCountLatched) ? uint16_t(rd) : count_at(read_counting(), now_ns());
  uint32_t access = (rd >> kRdAccessShift) & 3;
  bool high = access == kAccessMsb || (access == kAccessBoth && (rd & kRdHighNext));
  bool done = access != kAccessBoth || high;
  uint32_t next = rd;
  if (access == kAccessBoth) next ^= kRdHighNext;
  if (done) next &= ~kRdCountLatched;
  if (next != rd) g_rd.store(next, std::memory_order_relaxed);
  return high ? uint8_t(v >> 8) : uint8_t(v);
}

void write_count_locked(Counting& c, uint8_t value, uint64_t now) {
  uint32_t access = (g_rd.load(std::memory_order_relaxed) >> kRdAccessShift) & 3;
  if (access == kAccessLsb) {
    load_locked(c, value, now);
  } else if (access == kAccessMsb) {
    load_locked(c, uint32_t(value) << 8, now);
  } else if (!g_write_high_next) {
    g_staged_low = value;
    g_write_high_next = true;
  } else {
    g_write_high_next = false;
    load_locked(c, uint32_t(g_staged_low) | uint32_t(value) << 8, now);
  }
}

void read_back_locked(const Counting& c, uint8_t value, uint64_t now) {
  if (!(value & kReadBackChannel0)) return;
  if (!(value & kReadBackNoCount)) latch_count();
  uint32_t rd = g_rd.load(std::memory_order_relaxed);
  if (!(value & kReadBackNoStatus) && !(rd & kRdStatusLatched)) {
    uint8_t status = status_of(c, now, (rd >> kRdAccessShift) & 3);
    g_rd.store((rd & ~(0xFFu << kRdStatusShift)) | kRdStatusLatched | uint32_t(status) << kRdStatusShift,
               std::memory_order_relaxed);
  }
}

// A new mode for channel 0: the count stops until the new count is written.
void set_mode_locked(Counting& c, uint8_t value, uint64_t now) {
  c.frozen = count_at(c, now);
  c.counting = false;
  g_passages_seen.store(0, std::memory_order_relaxed);
  uint8_t mode = (value >> kModeShift) & 7;
  c.mode = mode >= 6 ? uint8_t(mode - 4) : mode;  // 6 and 7 are 2 and 3
  g_bcd = value & kBcd;
  g_write_high_next = false;
  uint32_t access = (value >> kAccessShift) & 3;
  g_rd.store(access << kRdAccessShift, std::memory_order_relaxed);
}

uint8_t pit_read(void*, uint16_t port) {
  if (port != kPitChannel0) return 0xFF;
  return read_count_register();
}

void pit_write(void*, uint16_t port, uint8_t value) {
  if (port != kPitChannel0 && port != kPitControl) return;
  uint8_t select = value >> kSelectShift;
  if (port == kPitControl) {
    if (select == 1 || select == 2) return;  // channels 1 and 2 are not modelled
    if (select == 0 && ((value >> kAccessShift) & 3) == kAccessLatch) {
      latch_count();
      return;
    }
  }
  ensure_started();
  uint64_t fresh;
  {
    std::lock_guard<SpinLock> lock(g_lock);
    uint64_t now = now_ns();
    Counting c = read_counting();
    fresh = take_passages_locked(c, now);  // edges due before the change still count
    if (port == kPitChannel0)
      write_count_locked(c, value, now);
    else if (select == 3)
      read_back_locked(c, value, now);
    else
      set_mode_locked(c, value, now);
    write_counting_locked(c);
  }
  if (fresh) pic_raise_edges(0, fresh);
}

void restart_locked() {
  Counting c = read_counting();
  c.load_ns = now_ns();
  write_counting_locked(c);
  g_passages_seen.store(0, std::memory_order_relaxed);
  g_started.store(true, std::memory_order_release);
}

}  // namespace

void pit_attach_bus() {
  ensure_started();
  PortHandler h;
  h.read = pit_read;
  h.write = pit_write;
  bus_map(kPitChannel0, 4, h);
}

void pit_set_clock(ClockFn clock) {
  std::lock_guard<SpinLock> lock(g_lock);
  g_clock.store(clock, std::memory_order_release);
  // The old origin means nothing on the new clock: the count restarts.
  restart_locked();
}

uint64_t pit_now_ns() { return now_ns(); }

void pit_update() {
  ensure_started();
  Counting c = read_counting();
  uint64_t now = now_ns();
  if (passages_at(c, now) <= g_passages_seen.load(std::memory_order_relaxed)) return;
  uint64_t fresh;
  {
    std::lock_guard<SpinLock> lock(g_lock);
    fresh = take_passages_locked(read_counting(), now_ns());
  }
  if (fresh) pic_raise_edges(0, fresh);
}

uint64_t pit_ns_to_next_zero() {
  ensure_started();
  Counting c = read_counting();
  uint64_t now = now_ns();
  if (!c.counting) return UINT64_MAX;
  uint64_t e = elapsed_ticks(c, now);
  uint64_t target;
  if (periodic(c.mode))
    target = (periods(e, c.reload) + 1) * c.reload;
  else if (one_shot(c.mode) && e < c.reload)
    target = c.reload;
  else
    return UINT64_MAX;
  uint64_t at = c.load_ns + ns_for_ticks(target);
  return at > now ? at - now : 0;
}

void pit_reset() {
  std::lock_guard<SpinLock> lock(g_lock);
  Counting c;
  c.load_ns = now_ns();
  write_counting_locked(c);
  g_passages_seen.store(0, std::memory_order_relaxed);
  g_rd.store(uint32_t(kAccessBoth) << kRdAccessShift, std::memory_order_relaxed);
  g_write_high_next = false;
  g_bcd = false;
  g_started.store(true, std::memory_order_release);
}

}  // namespace pc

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

#include <chrono>
#include <mutex>

#include "platform/pc/board_internal.h"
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

uint64_t monotonic_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

uint64_t ticks_in(uint64_t ns) {
  return (ns / kTickDen) * kTickNum + (ns % kTickDen) * kTickNum / kTickDen;
}

// First nanosecond at which `ticks` have elapsed.
uint64_t ns_for_ticks(uint64_t ticks) {
  unsigned __int128 n = (unsigned __int128)ticks * kTickDen + (kTickNum - 1);
  return uint64_t(n / kTickNum);
}

struct Channel {
  bool started = false;
  uint32_t reload = 65536;  // N: 1-65536
  uint8_t mode = 2;
  uint8_t access = kAccessBoth;
  bool bcd = false;
  bool counting = true;     // false from a control word until the count is written
  uint16_t frozen = 0;      // the count shown while not counting
  uint64_t load_ns = 0;     // clock at the count's load
  uint64_t passages_seen = 0;
  bool write_high_next = false;
  uint8_t staged_low = 0;
  bool read_high_next = false;
  bool count_latched = false;
  uint16_t latched = 0;
  bool status_latched = false;
  uint8_t status = 0;
};

SpinLock g_lock;
Channel g_ch;
std::atomic<ClockFn> g_clock{nullptr};

uint64_t now_ns() {
  ClockFn clock = g_clock.load(std::memory_order_acquire);
  return clock ? clock() : monotonic_ns();
}

bool periodic(uint8_t mode) { return mode == 2 || mode == 3; }
bool one_shot(uint8_t mode) { return mode == 0 || mode == 4; }

uint64_t elapsed_ticks(const Channel& c, uint64_t now) {
  return now > c.load_ns ? ticks_in(now - c.load_ns) : 0;
}

void start_locked(Channel& c, uint64_t now) {
  if (!c.started) {
    c.started = true;
    c.load_ns = now;
  }
}

uint16_t count_locked(const Channel& c, uint64_t now) {
  if (!c.counting) return c.frozen;
  uint64_t e = elapsed_ticks(c, now);
  if (periodic(c.mode)) return uint16_t(c.reload - e % c.reload);
  if (one_shot(c.mode)) return uint16_t(c.reload - e);
  return uint16_t(c.reload);
}

uint64_t passages_locked(const Channel& c, uint64_t now) {
  if (!c.counting) return c.passages_seen;
  uint64_t e = elapsed_ticks(c, now);
  if (periodic(c.mode)) return e / c.reload;
  if (one_shot(c.mode)) return e >= c.reload ? 1 : 0;
  return 0;
}

// Brings the passage count up to date; answers the edges that are new.
uint64_t update_locked(Channel& c, uint64_t now) {
  uint64_t p = passages_locked(c, now);
  uint64_t fresh = p > c.passages_seen ? p - c.passages_seen : 0;
  c.passages_seen = p;
  return fresh;
}

void load_locked(Channel& c, uint32_t value, uint64_t now) {
  c.reload = value ? value : 65536;
  c.counting = true;
  c.load_ns = now;
  c.passages_seen = 0;
}

uint8_t status_locked(const Channel& c, uint64_t now) {
  uint16_t count = count_locked(c, now);
  bool out = periodic(c.mode) ? count != 1 : passages_locked(c, now) > 0;
  return uint8_t((out ? 0x80 : 0) | (c.counting ? 0 : 0x40) | c.access << kAccessShift |
                 c.mode << kModeShift | (c.bcd ? kBcd : 0));
}

void latch_locked(Channel& c, uint64_t now) {
  if (c.count_latched) return;  // the first latch holds until it is read
  c.latched = count_locked(c, now);
  c.count_latched = true;
}

uint8_t read_locked(Channel& c, uint64_t now) {
  if (c.status_latched) {
    c.status_latched = false;
    return c.status;
  }
  uint16_t v = c.count_latched ? c.latched : count_locked(c, now);
  bool high;
  bool done;
  if (c.access == kAccessLsb) {
    high = false;
    done = true;
  } else if (c.access == kAccessMsb) {
    high = true;
    done = true;
  } else {
    high = c.read_high_next;
    c.read_high_next = !high;
    done = high;
  }
  if (done) c.count_latched = false;
  return high ? uint8_t(v >> 8) : uint8_t(v);
}

void write_count_locked(Channel& c, uint8_t value, uint64_t now) {
  if (c.access == kAccessLsb) {
    load_locked(c, value, now);
  } else if (c.access == kAccessMsb) {
    load_locked(c, uint32_t(value) << 8, now);
  } else if (!c.write_high_next) {
    c.staged_low = value;
    c.write_high_next = true;
  } else {
    c.write_high_next = false;
    load_locked(c, uint32_t(c.staged_low) | uint32_t(value) << 8, now);
  }
}

void control_locked(Channel& c, uint8_t value, uint64_t now) {
  uint8_t select = value >> kSelectShift;
  if (select == 3) {
    if (!(value & kReadBackChannel0)) return;
    if (!(value & kReadBackNoCount)) latch_locked(c, now);
    if (!(value & kReadBackNoStatus) && !c.status_latched) {
      c.status = status_locked(c, now);
      c.status_latched = true;
    }
    return;
  }
  if (select != 0) return;  // channels 1 and 2 are not modelled
  uint8_t access = (value >> kAccessShift) & 3;
  if (access == kAccessLatch) {
    latch_locked(c, now);
    return;
  }
  // A new mode: the count stops until the new count is written.
  c.frozen = count_locked(c, now);
  c.passages_seen = 0;
  c.counting = false;
  c.access = access;
  uint8_t mode = (value >> kModeShift) & 7;
  c.mode = mode >= 6 ? uint8_t(mode - 4) : mode;  // 6 and 7 are 2 and 3
  c.bcd = value & kBcd;
  c.write_high_next = false;
  c.read_high_next = false;
  c.count_latched = false;
  c.status_latched = false;
}

uint8_t pit_read(void*, uint16_t port) {
  if (port != kPitChannel0) return 0xFF;
  std::lock_guard<SpinLock> lock(g_lock);
  uint64_t now = now_ns();
  start_locked(g_ch, now);
  return read_locked(g_ch, now);
}

void pit_write(void*, uint16_t port, uint8_t value) {
  if (port != kPitChannel0 && port != kPitControl) return;
  uint64_t fresh;
  {
    std::lock_guard<SpinLock> lock(g_lock);
    uint64_t now = now_ns();
    start_locked(g_ch, now);
    // Edges due before the change still count.
    fresh = update_locked(g_ch, now);
    if (port == kPitControl)
      control_locked(g_ch, value, now);
    else
      write_count_locked(g_ch, value, now);
  }
  if (fresh) pic_raise_edges(0, fresh);
}

}  // namespace

void pit_attach_bus() {
  {
    std::lock_guard<SpinLock> lock(g_lock);
    start_locked(g_ch, now_ns());
  }
  PortHandler h;
  h.read = pit_read;
  h.write = pit_write;
  bus_map(kPitChannel0, 4, h);
}

void pit_set_clock(ClockFn clock) {
  std::lock_guard<SpinLock> lock(g_lock);
  g_clock.store(clock, std::memory_order_release);
  // The old origin means nothing on the new clock: the count restarts.
  g_ch.started = true;
  g_ch.load_ns = now_ns();
  g_ch.passages_seen = 0;
}

uint64_t pit_now_ns() { return now_ns(); }

void pit_update() {
  uint64_t fresh;
  {
    std::lock_guard<SpinLock> lock(g_lock);
    uint64_t now = now_ns();
    start_locked(g_ch, now);
    fresh = update_locked(g_ch, now);
  }
  if (fresh) pic_raise_edges(0, fresh);
}

uint64_t pit_ns_to_next_zero() {
  std::lock_guard<SpinLock> lock(g_lock);
  uint64_t now = now_ns();
  start_locked(g_ch, now);
  const Channel& c = g_ch;
  uint64_t target;
  if (!c.counting) return UINT64_MAX;
  uint64_t e = elapsed_ticks(c, now);
  if (periodic(c.mode))
    target = (e / c.reload + 1) * c.reload;
  else if (one_shot(c.mode) && e < c.reload)
    target = c.reload;
  else
    return UINT64_MAX;
  uint64_t at = c.load_ns + ns_for_ticks(target);
  return at > now ? at - now : 0;
}

void pit_reset() {
  std::lock_guard<SpinLock> lock(g_lock);
  g_ch = Channel{};
  g_ch.started = true;
  g_ch.load_ns = now_ns();
}

}  // namespace pc

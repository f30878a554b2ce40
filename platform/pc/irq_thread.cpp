// The interrupt thread: the one thread between an interrupt source and its
// handler. It asks every source for the edges due (a simulated port's nAck,
// a real port's interrupt descriptor), hands what the 8259 lets through to
// the handler itself, and waits for the next due edge, a descriptor or a
// wake-up (a raise, an unmask, an end-of-interrupt, enable()).
//
// Waiting. A timed sleep here wakes 8-10 us late at the median and 30-60 us
// at the 99th percentile once the timer slack is 1 ns (with the default
// 50 us slack, 60 us at the median), whether the thread runs under
// SCHED_FIFO or not. So the thread sleeps until kWakeEarlyNs before the next
// due edge and spins the rest, and spins throughout when the next edge is
// closer than kSpinNs: an edge served late lets the lines move on before the
// handler reads them.
//
// While a port's lines move (an edge raised within the last kMotionNs) the
// thread does not sleep at all: on a virtual machine, or on a PC whose idle
// processor sits in a deep sleep state, a sleeping thread wakes hundreds of
// us to milliseconds late, and at a thousand steps a second that merges
// edges. It spins instead, looking at its sources again every kMotionLookNs
// (a real port's interrupt count is then taken without blocking), and
// sleeps again only once every line has been still for kMotionNs.
//
// Under SCHED_FIFO a thread that spins more than the kernel's real-time
// budget (95% of each second by default) is stopped for the rest of the
// second: 40-50 ms without a handler, measured here at 50 000 edges a
// second. The thread therefore counts the time it was not asleep: once that
// reaches kFifoShare of a 10 ms window it goes on at normal priority for the
// rest of the window, and takes SCHED_FIFO back at the next one. So it uses
// at most 85% of the real-time budget and is never stopped.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/board_internal.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/irq_source.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace pc {

namespace {

constexpr uint64_t kSpinNs = 60'000;
constexpr uint64_t kWakeEarlyNs = 50'000;
// An edge within this long ago means something moves: a handwheel turned
// by hand pauses for less between steps.
constexpr uint64_t kMotionNs = 100'000'000;
constexpr uint64_t kMotionLookNs = 20'000;
// Longest sleep without a due edge: how soon a stop is seen at worst.
constexpr uint64_t kSleepMaxNs = 100'000'000;
// Above the polling sampler's real-time priority: an interrupt preempts the
// main flow, as on the PC.
constexpr int kFifoPriority = 11;
constexpr uint64_t kWindowNs = 10'000'000;
constexpr uint64_t kFifoShare = 85;  // percent of a window

std::mutex g_sources_mu;  // held through a service pass
// Never destroyed: ports are closed by exit handlers that may run after
// this file's statics are gone, and closing one removes its source.
std::vector<IrqSource*>& g_sources = *new std::vector<IrqSource*>;

std::atomic<uint32_t> g_wake_seq{0};
std::atomic<bool> g_sleeping{false};
std::atomic<bool> g_stop{false};
int g_wake_fd = -1;  // eventfd, made once
std::thread g_thread;
std::atomic<bool> g_ready{false};  // the thread has set its scheduling
thread_local bool tl_irq_thread = false;

std::atomic<uint64_t> g_last_edge_ns{0};  // monotonic_ns of the latest port edge
std::atomic<uint64_t> g_sleeps{0};
std::atomic<uint64_t> g_sleeps_base{0};

std::atomic<uint64_t> g_ignored{0};
std::atomic<uint64_t> g_merged_base{0};
std::atomic<uint64_t> g_handled_base{0};

// What the thread got, for the start-up notice.
std::mutex g_grant_mu;
std::string g_grant = "not started";

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

bool set_policy(int policy, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), policy, &p) == 0;
}

// SCHED_FIFO where permitted (root, CAP_SYS_NICE or an rtprio limit);
// answers the priority got, 0 for none, and says why in `why`.
int raise_priority(std::string& why) {
  if (usable_cpus() < 2) {
    why = "normal priority on a single processor";
    return 0;
  }
  int priority = kFifoPriority;
  if (!set_policy(SCHED_FIFO, priority)) {
    rlimit lim{};
    if (getrlimit(RLIMIT_RTPRIO, &lim) == 0 && lim.rlim_cur > 0 && lim.rlim_cur < rlim_t(priority) &&
        set_policy(SCHED_FIFO, int(lim.rlim_cur))) {
      priority = int(lim.rlim_cur);
    } else {
      why = "normal priority, SCHED_FIFO not permitted (root, CAP_SYS_NICE or an rtprio entry in "
            "/etc/security/limits.conf allows it)";
      return 0;
    }
  }
  why = "SCHED_FIFO priority " + std::to_string(priority) +
        ", spinning while a port's lines move, sleeping between interrupts at rest";
  return priority;
}

// Time awake per window, and the policy that follows from it.
struct CpuBudget {
  int priority = 0;  // the SCHED_FIFO priority granted; 0: none
  bool fifo = false;
  uint64_t window_start = 0;
  uint64_t slept = 0;

  void check(uint64_t now) {
    if (priority == 0) return;
    if (now - window_start >= kWindowNs) {
      window_start = now;
      slept = 0;
      if (!fifo) fifo = set_policy(SCHED_FIFO, priority);
    } else if (fifo && (now - window_start - slept) * 100 > kWindowNs * kFifoShare) {
      fifo = !set_policy(SCHED_OTHER, 0);
    }
  }
};

void set_grant(const std::string& words) {
  std::lock_guard<std::mutex> lk(g_grant_mu);
  g_grant = words;
}

// The timer's next zero passage, where IRQ 0 would be raised by it: not
// while its request waits already (further passages merge) or is masked.
uint64_t timer_due(uint64_t now) {
  if (pic_requested(0) || pic_masked(0)) return IrqSource::kNever;
  uint64_t ns = pit_ns_to_next_zero();
  return ns >= kSleepMaxNs ? IrqSource::kNever : now + ns;
}

size_t source_fds(pollfd* fds, size_t max) {
  std::lock_guard<std::mutex> lk(g_sources_mu);
  size_t n = 0;
  for (IrqSource* s : g_sources) {
    int fd = s->wait_fd();
    if (fd >= 0 && n < max) fds[n++] = pollfd{fd, POLLIN, 0};
  }
  return n;
}

void sleep_until(uint32_t seen, uint64_t until, uint64_t now, CpuBudget& budget) {
  constexpr size_t kMaxFds = 16;
  pollfd fds[kMaxFds + 1];
  fds[0] = pollfd{g_wake_fd, POLLIN, 0};
  size_t n = 1 + source_fds(fds + 1, kMaxFds);
  uint64_t ns = std::min(until - now, kSleepMaxNs);
  timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  g_sleeping.store(true, std::memory_order_seq_cst);
  if (g_wake_seq.load(std::memory_order_seq_cst) == seen && !g_stop.load(std::memory_order_acquire)) {
    g_sleeps.fetch_add(1, std::memory_order_relaxed);
    ppoll(fds, nfds_t(n), &ts, nullptr);
  }
  g_sleeping.store(false, std::memory_order_relaxed);
  budget.slept += monotonic_ns() - now;
  uint64_t drained;
  if (fds[0].revents & POLLIN) (void)!read(g_wake_fd, &drained, sizeof drained);
}

bool in_motion(uint64_t now) {
  const uint64_t last = g_last_edge_ns.load(std::memory_order_relaxed);
  return last != 0 && (now < last || now - last < kMotionNs);
}

void wait_for(uint32_t seen, uint64_t next, CpuBudget& budget) {
  uint64_t now = monotonic_ns();
  budget.check(now);
  if (next <= now) return;
  const bool moving = in_motion(now);
  if (!moving && next - now > kSpinNs) {
    sleep_until(seen, next - kWakeEarlyNs, now, budget);
    return;
  }
  // Spinning: until the edge is due, a wake-up, or (in motion) the next look
  // at the sources, so that the budget is checked often as well.
  const uint64_t until = moving ? std::min(next, now + kMotionLookNs) : next;
  while (now < until && g_wake_seq.load(std::memory_order_acquire) == seen &&
         !g_stop.load(std::memory_order_relaxed)) {
    cpu_pause();
    now = monotonic_ns();
  }
}

void thread_main() {
  tl_irq_thread = true;
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  std::string why;
  CpuBudget budget;
  budget.priority = raise_priority(why);
  budget.fifo = budget.priority != 0;
  budget.window_start = monotonic_ns();
  set_grant(why);
  g_ready.store(true, std::memory_order_release);
  while (!g_stop.load(std::memory_order_acquire)) {
    uint32_t seen = g_wake_seq.load(std::memory_order_seq_cst);
    uint64_t next = irq_sources_service();
    if (deliver_one() || deliver_timer()) continue;
    uint64_t now = monotonic_ns();
    wait_for(seen, std::min({next, timer_due(now), handler_timer_due(now)}), budget);
  }
}

}  // namespace

void irq_source_add(IrqSource* source) {
  {
    std::lock_guard<std::mutex> lk(g_sources_mu);
    g_sources.push_back(source);
  }
  delivery_wake();
}

void irq_source_remove(IrqSource* source) {
  std::lock_guard<std::mutex> lk(g_sources_mu);
  g_sources.erase(std::remove(g_sources.begin(), g_sources.end(), source), g_sources.end());
}

uint64_t irq_sources_service() {
  std::lock_guard<std::mutex> lk(g_sources_mu);
  uint64_t next = IrqSource::kNever;
  for (IrqSource* s : g_sources) next = std::min(next, s->service());
  return next;
}

void delivery_wake() {
  g_wake_seq.fetch_add(1, std::memory_order_seq_cst);
  if (g_sleeping.load(std::memory_order_seq_cst)) {
    uint64_t one = 1;
    (void)!write(g_wake_fd, &one, sizeof one);
  }
}

void irq_thread_start() {
  static std::once_flag made;
  std::call_once(made, [] { g_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
  g_stop.store(false, std::memory_order_release);
  g_ready.store(false, std::memory_order_relaxed);
  g_thread = std::thread(thread_main);
  // What it got is known before the start-up notice is written.
  while (!g_ready.load(std::memory_order_acquire)) std::this_thread::yield();
}

void irq_thread_stop() {
  g_stop.store(true, std::memory_order_release);
  delivery_wake();
  if (!g_thread.joinable()) return;
  if (g_thread.get_id() == std::this_thread::get_id())
    g_thread.detach();  // a handler changed the mode or ended the program
  else
    g_thread.join();
}

bool on_irq_thread() { return tl_irq_thread; }

void note_port_edges() { g_last_edge_ns.store(monotonic_ns(), std::memory_order_relaxed); }

void note_ignored_edges(uint64_t count) { g_ignored.fetch_add(count, std::memory_order_relaxed); }

namespace {
uint64_t merged_now() {
  uint64_t sum = 0;
  for (int irq = 0; irq < 8; ++irq) sum += pic_merged(irq);
  return sum;
}
}  // namespace

InterruptStats interrupt_stats() {
  InterruptStats s;
  s.handled = interrupts_delivered() - g_handled_base.load(std::memory_order_relaxed);
  uint64_t merged = merged_now(), base = g_merged_base.load(std::memory_order_relaxed);
  s.merged = merged >= base ? merged - base : merged;  // the 8259 was reset since
  s.ignored = g_ignored.load(std::memory_order_relaxed);
  s.sleeps = g_sleeps.load(std::memory_order_relaxed) - g_sleeps_base.load(std::memory_order_relaxed);
  return s;
}

void reset_interrupt_stats() {
  g_handled_base.store(interrupts_delivered(), std::memory_order_relaxed);
  g_merged_base.store(merged_now(), std::memory_order_relaxed);
  g_ignored.store(0, std::memory_order_relaxed);
  g_sleeps_base.store(g_sleeps.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

std::string interrupt_thread_grant() {
  std::lock_guard<std::mutex> lk(g_grant_mu);
  return g_grant;
}

}  // namespace pc

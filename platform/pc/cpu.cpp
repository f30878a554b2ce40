// The processor: interrupt flag, vector table, flags register, and delivery
// of the 8259's requests to their vectors.
//
// Delivery. One lock (Cpu::m) orders every change of the main flow's flag
// against every handler run: a handler starts only under the lock with the
// flag set and no other handler running, and disable() returns only once the
// running handler has returned. So whatever a handler wrote happens-before
// the main flow's reads after disable(), and the main flow's writes before
// enable() happen-before the next handler.
//
// Handlers run with the flag clear: inside a handler interrupts_enabled() is
// false and disable() / enable() change nothing, as a handler on the PC
// never re-enables (no nesting here, whatever it does).
//
// The default mode is step (tests): only deliver_pending() and enable()
// deliver. The programs call set_delivery(Delivery::thread) at start.
#include "platform/pc/cpu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "platform/os/input_word.h"
#include "platform/os/shutdown.h"
#include "platform/os/wake.h"
#include "platform/pc/board_internal.h"
#include "platform/pc/clock.h"
#include "platform/pc/health.h"
#include "platform/pc/io.h"
#include "platform/pc/irq_source.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace pc {

namespace {

constexpr uint8_t kEoi = 0x20;
// Handler runs that one enable() waits for at most while the interrupt thread
// keeps serving a line that devices raise again and again.
constexpr int kEnableBudget = 16;

struct Cpu {
  std::mutex m;
  std::condition_variable handler_done;
  std::atomic<bool> flag{true};  // written under m
  bool running = false;          // a handler runs (under m)
  Delivery mode = Delivery::step;
  std::mutex life;  // serialises set_delivery
};

// Never destroyed: the interrupt thread may still use it at exit.
Cpu& cpu() {
  static Cpu* c = new Cpu;
  return *c;
}

thread_local bool tl_in_handler = false;
std::atomic<uint64_t> g_delivered{0};
// Runs of handlers other than the default one: what an idle wait wakes for
// (the timer's 18.2 Hz end-of-interrupt alone changes nothing a program shows).
std::atomic<uint64_t> g_program_runs{0};
std::atomic<InterruptHandler> g_vectors[256];  // nullptr: the default handler

std::atomic<uint64_t> g_idle_seen_runs{0};

void default_eoi_handler() { out_byte(kPicCommand, kEoi); }

// The handler's timer (set_handler_timer): cleared by the run that takes it.
std::atomic<uint64_t> g_timer_at{0};
std::atomic<InterruptHandler> g_timer_fn{nullptr};

// Runs the due timer's call with the lock released, as run_handler runs a
// handler; the lock is held again on return. The caller checked the flag
// and that no handler runs. A timer cancelled meanwhile runs nothing.
bool run_timer(std::unique_lock<std::mutex>& lock) {
  const uint64_t at = g_timer_at.load(std::memory_order_acquire);
  if (at == 0 || clock_ns() < at) return false;
  InterruptHandler fn = g_timer_fn.load(std::memory_order_acquire);
  g_timer_at.store(0, std::memory_order_relaxed);
  if (!fn) return false;
  Cpu& c = cpu();
  c.running = true;
  lock.unlock();
  tl_in_handler = true;
  fn();
  tl_in_handler = false;
  g_program_runs.fetch_add(1, std::memory_order_relaxed);
  lock.lock();
  c.running = false;
  c.handler_done.notify_all();
  return true;
}

// Runs the handler of `irq` with the lock released; the lock is held again
// on return. The caller checked the flag and that no handler runs. Answers
// whether it was a program's own handler.
bool run_handler(std::unique_lock<std::mutex>& lock, int irq) {
  Cpu& c = cpu();
  pic_acknowledge(irq);
  const uint64_t edge_ns = pic_take_edge_time(irq);
  InterruptHandler handler = get_vector(kIrqVectorBase + irq);
  bool own = handler != default_eoi_handler;
  c.running = true;
  lock.unlock();
  if (edge_ns) {
    const uint64_t now = monotonic_ns();
    const uint64_t latency = now > edge_ns ? now - edge_ns : 0;
    health_latency(irq, latency);
  }
  struct Finish {
    std::unique_lock<std::mutex>& lock;
    bool own;
    ~Finish() {
      tl_in_handler = false;
      g_delivered.fetch_add(1, std::memory_order_relaxed);
      if (own) g_program_runs.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      cpu().running = false;
      cpu().handler_done.notify_all();
    }
  } finish{lock, own};
  tl_in_handler = true;
  handler();
  return own;
}

void after_handler(bool own) {
  if (own) notify_event();
  delivery_wake();  // the interrupt thread may have seen `running` and gone to wait
}

// Delivers what is pending while the flag is set: each line at most once by
// this caller, and at most kEnableBudget runs in all.
void drain(std::unique_lock<std::mutex>& lock) {
  Cpu& c = cpu();
  unsigned served = 0;
  int budget = kEnableBudget;
  bool ran = false, own = false;
  while (c.flag.load(std::memory_order_relaxed) && budget-- > 0) {
    if (c.running) {
      c.handler_done.wait(lock);
      continue;
    }
    int irq = pic_next_irq();
    if (irq < 0 || (served & (1u << irq))) break;
    served |= 1u << irq;
    own |= run_handler(lock, irq);
    ran = true;
  }
  if (ran) {
    lock.unlock();
    after_handler(own);
    lock.lock();
  }
}

void stop_at_exit() {
  std::lock_guard<std::mutex> life(cpu().life);
  irq_thread_stop();
}

}  // namespace

// The interrupt thread's delivery. The lock is taken only when a request is
// ready, so an interrupt thread that the scheduler puts aside while it looks
// for work never holds up the main flow's disable().
bool deliver_one() {
  Cpu& c = cpu();
  if (!c.flag.load(std::memory_order_relaxed) || pic_next_irq() < 0) return false;
  std::unique_lock<std::mutex> lock(c.m);
  int irq = c.flag.load(std::memory_order_relaxed) && !c.running ? pic_next_irq() : -1;
  if (irq < 0) return false;
  bool own = run_handler(lock, irq);
  lock.unlock();
  if (own) notify_event();
  return true;
}

bool deliver_timer() {
  Cpu& c = cpu();
  const uint64_t at = g_timer_at.load(std::memory_order_acquire);
  if (at == 0 || !c.flag.load(std::memory_order_relaxed) || clock_ns() < at) return false;
  std::unique_lock<std::mutex> lock(c.m);
  if (!c.flag.load(std::memory_order_relaxed) || c.running || !run_timer(lock)) return false;
  lock.unlock();
  notify_event();
  return true;
}

uint64_t handler_timer_due(uint64_t now) {
  const uint64_t at = g_timer_at.load(std::memory_order_acquire);
  if (at == 0 || !cpu().flag.load(std::memory_order_relaxed)) return UINT64_MAX;
  const uint64_t clock = clock_ns();
  return at <= clock ? now : now + (at - clock);
}

void set_handler_timer(uint64_t at_ns, InterruptHandler fn) {
  g_timer_fn.store(fn, std::memory_order_release);
  g_timer_at.store(at_ns, std::memory_order_release);
  // The interrupt thread looks at the timer after every handler it runs.
  if (at_ns != 0 && !on_irq_thread()) delivery_wake();
}

// --- interrupt flag ---

void disable() {
  if (tl_in_handler) return;
  Cpu& c = cpu();
  std::unique_lock<std::mutex> lock(c.m);
  c.flag.store(false, std::memory_order_relaxed);
  c.handler_done.wait(lock, [&] { return !c.running; });
}

void enable() {
  if (tl_in_handler) return;
  Cpu& c = cpu();
  bool left_pending;
  {
    std::unique_lock<std::mutex> lock(c.m);
    c.flag.store(true, std::memory_order_relaxed);
    drain(lock);
    // A timer set while interrupts were off was not waited for.
    left_pending = pic_next_irq() >= 0 || g_timer_at.load(std::memory_order_relaxed) != 0;
  }
  // What was pending has run here; the interrupt thread is woken only for
  // what the drain's budget left over (a raise after this point wakes it
  // itself). Waking it on every enable() would put a system call and lock
  // contention with a descheduled interrupt thread into every held-off
  // section of the main flow.
  if (left_pending) delivery_wake();
}

bool interrupts_enabled() {
  if (tl_in_handler) return false;
  return cpu().flag.load(std::memory_order_relaxed);
}

void restore_interrupts(bool enabled) {
  if (enabled)
    enable();
  else
    disable();
}

// --- vectors ---

InterruptHandler get_vector(int number) {
  if (number < 0 || number > 255) return nullptr;
  InterruptHandler h = g_vectors[number].load(std::memory_order_acquire);
  return h ? h : default_eoi_handler;
}

void set_vector(int number, InterruptHandler handler) {
  if (number < 0 || number > 255) return;
  g_vectors[number].store(handler ? handler : default_eoi_handler, std::memory_order_release);
}

InterruptHandler default_handler() { return default_eoi_handler; }

// --- delivery ---

void set_delivery(Delivery mode) {
  Cpu& c = cpu();
  std::lock_guard<std::mutex> life(c.life);
  if (mode == Delivery::step) {
    {
      std::lock_guard<std::mutex> lock(c.m);
      if (c.mode == Delivery::step) return;
      c.mode = Delivery::step;
    }
    irq_thread_stop();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(c.m);
    if (c.mode == Delivery::thread) return;
    c.mode = Delivery::thread;
  }
  irq_thread_start();
  static bool exit_hook = (std::atexit(stop_at_exit), true);
  (void)exit_hook;
}

int deliver_pending(int max) {
  if (tl_in_handler) return 0;
  irq_sources_service();  // edges of ports that move in real time
  Cpu& c = cpu();
  int ran = 0;
  bool own = false;
  {
    std::unique_lock<std::mutex> lock(c.m);
    while (ran < max && c.flag.load(std::memory_order_relaxed)) {
      if (c.running) {
        c.handler_done.wait(lock);
        continue;
      }
      int irq = pic_next_irq();
      if (irq < 0) {
        if (!run_timer(lock)) break;
        own = true;
      } else {
        own |= run_handler(lock, irq);
      }
      ++ran;
    }
  }
  if (ran) after_handler(own);
  return ran;
}

uint64_t interrupts_delivered() { return g_delivered.load(std::memory_order_relaxed); }

uint64_t irq_edges_merged(int irq) { return pic_merged(irq); }

// --- idle wait ---
// "A handler has run" counts the program's own handlers only: the default
// handler just ends the timer's interrupt, and waking a main loop 18.2 times
// a second for it would be wasted work.

bool idle_wait(int timeout_ms) {
  auto ready = [] {
    // A queued key or a shutdown request: the input word, as the keyboard's
    // own test reads it (a request is taken here, on the main flow).
    if (input::word.load(std::memory_order_acquire) & input::kShutdownRequested)
      take_shutdown_request();
    if (input::word.load(std::memory_order_acquire) != 0) return true;
    uint64_t runs = g_program_runs.load(std::memory_order_relaxed);
    if (g_idle_seen_runs.exchange(runs, std::memory_order_relaxed) != runs) return true;
    return false;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    uint64_t seen = event_count();
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    wait_event(seen, deadline);
  }
}

// --- flags register ---

namespace {

constexpr uint32_t kTrapFlag = 0x100;  // never written: it would single-step us

std::atomic<bool> g_model_on{
#if defined(__x86_64__)
    false
#else
    true
#endif
};
// forced_set in the low half, forced_clear in the high half.
constexpr uint64_t kModel486 = uint64_t(0xFFC08028) << 32 | 0x00000002;
std::atomic<uint64_t> g_model{kModel486};
constexpr uint32_t kModelFlagsAtStart = 0x00000202;  // IF and the reserved bit 1

uint32_t model_apply(uint32_t value) {
  uint64_t m = g_model.load(std::memory_order_relaxed);
  return (value | uint32_t(m)) & ~uint32_t(m >> 32);
}

#if defined(__x86_64__)
// Each block saves the flags, writes, reads back and restores, with no red
// zone use (the 128 bytes below the stack pointer belong to the compiler).

uint64_t real_flags() {
  uint64_t f;
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "lea 128(%%rsp), %%rsp"
      : "=r"(f)
      :
      : "memory");
  return f;
}

uint16_t real_flags16_write_read(uint16_t value) {
  uint64_t out;
  uint64_t in = value;
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "pushfq\n\t"
      "pushw %w1\n\t"
      "popfw\n\t"
      "pushfw\n\t"
      "popw %w0\n\t"
      "popfq\n\t"
      "lea 128(%%rsp), %%rsp\n\t"
      "movzwl %w0, %k0"
      : "=&r"(out)
      : "r"(in)
      : "cc", "memory");
  return uint16_t(out);
}

// AC (bit 18) may be set between the two popfq: the stack is aligned first,
// and the only memory accesses until the saved flags are back are the
// aligned pushes and pops.
uint32_t real_flags32_write_read(uint32_t value) {
  uint64_t out;
  uint64_t in = value;
  asm volatile(
      "mov %%rsp, %%r11\n\t"
      "lea -128(%%rsp), %%rsp\n\t"
      "and $-8, %%rsp\n\t"
      "pushfq\n\t"
      "pushq %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "popq %0\n\t"
      "popfq\n\t"
      "mov %%r11, %%rsp"
      : "=&r"(out)
      : "r"(in)
      : "r11", "cc", "memory");
  return uint32_t(out);
}
#endif

}  // namespace

uint16_t flags16() { return uint16_t(flags32()); }

uint32_t flags32() {
#if defined(__x86_64__)
  if (!g_model_on.load(std::memory_order_relaxed)) return uint32_t(real_flags());
#endif
  return model_apply(kModelFlagsAtStart);
}

uint16_t flags16_write_read(uint16_t value) {
  value = uint16_t(value & ~kTrapFlag);
#if defined(__x86_64__)
  if (!g_model_on.load(std::memory_order_relaxed)) return real_flags16_write_read(value);
#endif
  return uint16_t(model_apply(value));
}

uint32_t flags32_write_read(uint32_t value) {
  value &= ~kTrapFlag;
#if defined(__x86_64__)
  if (!g_model_on.load(std::memory_order_relaxed)) return real_flags32_write_read(value);
#endif
  return model_apply(value);
}

void set_flags_model(const FlagsModel* model) {
  if (model) {
    g_model.store(uint64_t(model->forced_clear) << 32 | model->forced_set, std::memory_order_relaxed);
    g_model_on.store(true, std::memory_order_relaxed);
    return;
  }
  g_model.store(kModel486, std::memory_order_relaxed);
#if defined(__x86_64__)
  g_model_on.store(false, std::memory_order_relaxed);
#endif
}

}  // namespace pc

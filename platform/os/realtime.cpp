// SCHED_FIFO and mlockall where the process may have them.
#include "platform/os/realtime.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/notices.h"
#include "platform/os/realtime_syscalls.h"

namespace pc {

namespace {

// High enough to stay ahead of ordinary work, well below the kernel's own
// real-time threads (which run at 50 and above).
constexpr int kFifoPriority = 10;

int real_usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}
int real_sched_getscheduler() { return sched_getscheduler(0); }
int real_sched_getparam(int& priority) {
  sched_param p{};
  int r = sched_getparam(0, &p);
  priority = p.sched_priority;
  return r;
}
int real_sched_setscheduler(int policy, int priority) {
  sched_param p{};
  p.sched_priority = priority;
  return sched_setscheduler(0, policy, &p);
}
int real_rtprio_limit(unsigned long& limit) {
  rlimit lim{};
  int r = getrlimit(RLIMIT_RTPRIO, &lim);
  limit = (unsigned long)lim.rlim_cur;
  return r;
}
int real_mlockall(int flags) { return mlockall(flags); }
int real_munlockall() { return munlockall(); }
bool real_rt_runtime_us(long& budget) {
  std::FILE* f = std::fopen("/proc/sys/kernel/sched_rt_runtime_us", "r");
  if (f == nullptr) return false;
  bool read = std::fscanf(f, "%ld", &budget) == 1;
  std::fclose(f);
  return read;
}

constexpr RealtimeSyscalls kReal{real_usable_cpus,        real_sched_getscheduler, real_sched_getparam,
                                 real_sched_setscheduler, real_rtprio_limit,       real_mlockall,
                                 real_munlockall,         real_rt_runtime_us};
RealtimeSyscalls g_sys = kReal;

std::mutex g_mu;
bool g_active = false;
int g_old_policy = SCHED_OTHER;
int g_old_priority = 0;
bool g_locked = false;
std::string g_pending;  // the line, when it could not be shown yet

int usable_cpus() {
  int n = g_sys.usable_cpus();
  return n < 0 ? 1 : n;
}

// SCHED_RESET_ON_FORK: threads started later (the terminal, interrupt
// delivery) begin at normal priority instead of inheriting ours.
bool try_fifo(int priority) {
  return g_sys.sched_setscheduler(SCHED_FIFO | SCHED_RESET_ON_FORK, priority) == 0;
}

// The kernel's budget for real-time threads in microseconds a period, or -1
// for none. With a budget, a thread that spins under SCHED_FIFO (the polling
// sampler does) is stopped for the rest of each period once it has used it:
// 50 ms of every second by default, long enough to lose encoder steps by the
// thousand.
long rt_runtime_budget() {
  long budget = 0;
  if (!g_sys.rt_runtime_us(budget)) budget = 0;
  return budget;
}

std::string raise_priority(RealtimeGrant& grant) {
  if (usable_cpus() < 2) return "normal priority on a single processor";
  if (long budget = rt_runtime_budget(); budget != -1)
    return "normal priority, as the kernel would stop a spinning real-time sampler each period "
           "(sched_rt_runtime_us is " + std::to_string(budget) +
           "; -1 lifts the limit: sysctl kernel.sched_rt_runtime_us=-1)";
  int priority = kFifoPriority;
  if (!try_fifo(priority)) {
    unsigned long limit = 0;
    // An rtprio limit below ours may still allow a lower priority.
    if (errno == EPERM && g_sys.rtprio_limit(limit) == 0 && limit > 0 &&
        limit < (unsigned long)priority && try_fifo(int(limit))) {
      priority = int(limit);
    } else {
      if (errno == EPERM)
        return "normal priority, SCHED_FIFO not permitted; an rtprio entry in "
               "/etc/security/limits.conf allows it";
      return std::string("normal priority, SCHED_FIFO failed: ") + std::strerror(errno);
    }
  }
  grant.fifo = true;
  grant.priority = priority;
  return "SCHED_FIFO priority " + std::to_string(priority);
}

std::string lock_memory(RealtimeGrant& grant) {
  // Only what is mapped now, and only as it is touched: locking future
  // mappings would make a new thread's stack fail under a small limit.
  int flags = MCL_CURRENT;
#ifdef MCL_ONFAULT
  flags |= MCL_ONFAULT;
#endif
  if (g_sys.mlockall(flags) != 0) {
    if (errno == ENOMEM || errno == EPERM)
      return "memory not locked, the memlock limit is too small; a memlock entry in "
             "/etc/security/limits.conf raises it";
    return std::string("memory not locked: ") + std::strerror(errno);
  }
  grant.locked = true;
  return "memory locked";
}

void say(const std::string& line) {
  if (stderr_hidden()) {
    g_pending = line;
    return;
  }
  startup_notice(line);
}

}  // namespace

RealtimeSyscalls& realtime_syscalls() { return g_sys; }
const RealtimeSyscalls& real_realtime_syscalls() { return kReal; }
void restore_realtime_syscalls() { g_sys = kReal; }

RealtimeGrant realtime_begin(const char* program) {
  std::lock_guard<std::mutex> lk(g_mu);
  RealtimeGrant grant;
  if (g_active) {
    grant.fifo = g_sys.sched_getscheduler() == SCHED_FIFO;
    grant.locked = g_locked;
    return grant;
  }
  g_active = true;
  g_old_policy = g_sys.sched_getscheduler();
  if (g_old_policy < 0) g_old_policy = SCHED_OTHER;
  g_old_priority = 0;
  g_sys.sched_getparam(g_old_priority);
  std::string got = raise_priority(grant);
  got += ", " + lock_memory(grant);
  g_locked = grant.locked;
  say(std::string(program ? program : "vantor") + ": real-time sampling: " + got);
  return grant;
}

void realtime_end() {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!g_active) return;
  g_active = false;
  g_sys.sched_setscheduler(g_old_policy & ~SCHED_RESET_ON_FORK, g_old_priority);
  if (g_locked) g_sys.munlockall();
  g_locked = false;
  if (!g_pending.empty() && !stderr_hidden()) {
    std::fprintf(stderr, "%s\n", g_pending.c_str());
    std::fflush(stderr);
  }
  g_pending.clear();
}

}  // namespace pc

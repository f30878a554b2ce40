// The system calls behind realtime_begin() and realtime_end(), reached
// through a table so that tests can play a kernel that refuses (no
// permission, a small rtprio or memlock limit, a real-time budget, one
// processor) and check what the program is told. Each entry behaves as the
// call of that name on the calling thread: -1 and errno on failure, unless
// its comment says otherwise.
#pragma once

namespace pc {

struct RealtimeSyscalls {
  // The processors the thread may run on (sched_getaffinity, counted).
  int (*usable_cpus)();
  int (*sched_getscheduler)();
  int (*sched_getparam)(int& priority);
  int (*sched_setscheduler)(int policy, int priority);
  // The soft RLIMIT_RTPRIO.
  int (*rtprio_limit)(unsigned long& limit);
  int (*mlockall)(int flags);
  int (*munlockall)();
  // /proc/sys/kernel/sched_rt_runtime_us; false when it cannot be read.
  bool (*rt_runtime_us)(long& budget);
};

// The table in use; tests replace entries and call restore_realtime_syscalls().
RealtimeSyscalls& realtime_syscalls();
const RealtimeSyscalls& real_realtime_syscalls();
void restore_realtime_syscalls();

}  // namespace pc

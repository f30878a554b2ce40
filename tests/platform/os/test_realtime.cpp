// Real-time sampling against a played kernel: what is granted, what the
// program is told when the kernel refuses, and what is put back at the end.
#include <errno.h>
#include <sched.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/realtime.h"
#include "platform/os/realtime_syscalls.h"

namespace {

// The kernel the tests play: FIFO is granted up to `max_fifo`, refused above
// it with `fifo_errno`.
struct Kernel {
  int cpus = 4;
  bool budget_readable = true;
  long budget = -1;
  int max_fifo = 99;
  int fifo_errno = EPERM;
  unsigned long rtprio = 0;
  int mlock_errno = 0;
  int policy = SCHED_OTHER;
  int priority = 0;
  std::vector<int> fifo_asked;  // priorities asked for, in order
  int munlocks = 0;
};
// The functions in kPlayed capture nothing, so they share their state with the tests through this
// global.
Kernel kernel;

// Filled by position, so the entries must stay in the member order of RealtimeSyscalls.
const pc::RealtimeSyscalls kPlayed{
    [] { return kernel.cpus; },
    [] { return kernel.policy; },
    [](int& priority) {
      priority = kernel.priority;
      return 0;
    },
    [](int policy, int priority) {
      if ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO) {
        // Recorded before the check, so refused requests are listed too. A refusal leaves policy
        // and priority as they were.
        kernel.fifo_asked.push_back(priority);
        if (priority > kernel.max_fifo) {
          errno = kernel.fifo_errno;
          return -1;
        }
      }
      // The reset-on-fork flag is or'ed into the policy; it is dropped here so that tests can
      // compare with plain SCHED_FIFO or SCHED_RR.
      kernel.policy = policy & ~SCHED_RESET_ON_FORK;
      kernel.priority = priority;
      return 0;
    },
    [](unsigned long& limit) {
      limit = kernel.rtprio;
      return 0;
    },
    [](int) {
      if (kernel.mlock_errno == 0) return 0;
      errno = kernel.mlock_errno;
      return -1;
    },
    [] {
      ++kernel.munlocks;
      return 0;
    },
    [](long& budget) {
      // The value is filled in even when the call reports failure. The row for an unreadable
      // budget expects 0 in the message, not the -1 left here, so a failed call's value must not
      // be used.
      budget = kernel.budget;
      return kernel.budget_readable;
    },
};

class Realtime : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel = Kernel{};
    pc::realtime_syscalls() = kPlayed;
  }
  void TearDown() override {
    // Must come before the table is restored, or undoing the grant would go to the real kernel
    // instead of the played one.
    pc::realtime_end();
    pc::restore_realtime_syscalls();
  }
  // realtime_begin() and the line it wrote on standard error.
  static pc::RealtimeGrant begin(std::string& said) {
    testing::internal::CaptureStderr();
    pc::RealtimeGrant grant = pc::realtime_begin("test");
    said = testing::internal::GetCapturedStderr();
    return grant;
  }
};

TEST_F(Realtime, RefusalsAreToldInOneLine) {
  struct Case {
    const char* name;
    void (*setup)(Kernel&);
    bool fifo;
    int priority;
    bool locked;
    std::string said;
  };
  const std::string prefix = "test: real-time sampling: ";
  const Case cases[] = {
      {"everything granted", [](Kernel&) {}, true, 10, true, "SCHED_FIFO priority 10, memory locked"},
      {"one processor", [](Kernel& k) { k.cpus = 1; }, false, 0, true,
       "normal priority on a single processor, memory locked"},
      {"processors unknown", [](Kernel& k) { k.cpus = -1; }, false, 0, true,
       "normal priority on a single processor, memory locked"},
      {"a real-time budget", [](Kernel& k) { k.budget = 950000; }, false, 0, true,
       "normal priority, as the kernel would stop a spinning real-time sampler each period "
       "(sched_rt_runtime_us is 950000; -1 lifts the limit: sysctl kernel.sched_rt_runtime_us=-1), "
       "memory locked"},
      {"budget unreadable", [](Kernel& k) { k.budget_readable = false; }, false, 0, true,
       "normal priority, as the kernel would stop a spinning real-time sampler each period "
       "(sched_rt_runtime_us is 0; -1 lifts the limit: sysctl kernel.sched_rt_runtime_us=-1), "
       "memory locked"},
      {"no rtprio at all", [](Kernel& k) { k.max_fifo = 0; }, false, 0, true,
       "normal priority, SCHED_FIFO not permitted; an rtprio entry in /etc/security/limits.conf "
       "allows it, memory locked"},
      {"a lower rtprio limit",
       [](Kernel& k) {
         // Both values change together so that limit and refusal agree: priority 10 is above
         // max_fifo and would be refused, while 5 passes.
         k.max_fifo = 5;
         k.rtprio = 5;
       },
       true, 5, true, "SCHED_FIFO priority 5, memory locked"},
      {"another failure",
       [](Kernel& k) {
         // With 0 every FIFO priority from 1 up is refused. The errno then picks the wording:
         // EPERM brings the limits.conf hint, EINVAL the system's error text.
         k.max_fifo = 0;
         k.fifo_errno = EINVAL;
       },
       false, 0, true, "normal priority, SCHED_FIFO failed: Invalid argument, memory locked"},
      {"memlock limit", [](Kernel& k) { k.mlock_errno = ENOMEM; }, true, 10, false,
       "SCHED_FIFO priority 10, memory not locked, the memlock limit is too small; a memlock "
       "entry in /etc/security/limits.conf raises it"},
      {"memory lock fails", [](Kernel& k) { k.mlock_errno = EAGAIN; }, true, 10, false,
       "SCHED_FIFO priority 10, memory not locked: Resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole table, so each row needs a fresh kernel, or it would inherit
    // the refusals of the row before.
    kernel = Kernel{};
    c.setup(kernel);
    std::string said;
    pc::RealtimeGrant grant = begin(said);
    EXPECT_EQ(said, prefix + c.said + "\n");
    EXPECT_EQ(grant.fifo, c.fifo);
    EXPECT_EQ(grant.priority, c.priority);
    EXPECT_EQ(grant.locked, c.locked);
    // Looks at the played kernel itself, so a grant that is reported but never applied fails here.
    EXPECT_EQ(kernel.policy, c.fifo ? SCHED_FIFO : SCHED_OTHER);
    // Ends the grant before the next row; a begin while one is held writes nothing, and the next
    // comparison of `said` would fail.
    pc::realtime_end();
  }
}

TEST_F(Realtime, EndPutsBackWhatWasThereAndBeginTwiceChangesNothing) {
  // Starts from something other than the default, so that putting back the old policy can be told
  // from merely falling back to SCHED_OTHER.
  kernel.policy = SCHED_RR;
  kernel.priority = 3;
  std::string said;
  ASSERT_TRUE(begin(said).fifo) << said;
  EXPECT_EQ(kernel.fifo_asked, std::vector<int>{10});

  pc::RealtimeGrant again = begin(said);
  EXPECT_EQ(said, "") << "nothing new to tell";
  EXPECT_TRUE(again.fifo);
  EXPECT_TRUE(again.locked);
  // Still one request: the second begin reported the standing grant without asking the kernel
  // again.
  EXPECT_EQ(kernel.fifo_asked.size(), 1u);

  pc::realtime_end();
  EXPECT_EQ(kernel.policy, SCHED_RR);
  EXPECT_EQ(kernel.priority, 3);
  EXPECT_EQ(kernel.munlocks, 1);
  // With nothing held any more, a further end must not unlock again, so the count stays at 1.
  pc::realtime_end();
  EXPECT_EQ(kernel.munlocks, 1) << "ended once";
}

}  // namespace

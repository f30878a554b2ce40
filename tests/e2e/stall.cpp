// Stops a whole process for a given time and lets it go on, as a PC that is
// paused (SMM, a bus hog) stops every program at once; the simulated
// encoders move on the clock meanwhile.
//
//   stall PID MICROSECONDS [COUNT [GAP_MICROSECONDS]]
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

void sleep_us(long us) {
  timespec ts{us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stall PID MICROSECONDS [COUNT [GAP_MICROSECONDS]]\n");
    return 2;
  }
  const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
  const long us = std::atol(argv[2]);
  const long count = argc > 3 ? std::atol(argv[3]) : 1;
  const long gap = argc > 4 ? std::atol(argv[4]) : 0;
  for (long i = 0; i < count; ++i) {
    if (i > 0) sleep_us(gap);
    if (kill(pid, SIGSTOP) != 0) return 1;
    sleep_us(us);
    if (kill(pid, SIGCONT) != 0) return 1;
  }
  return 0;
}

// A bare timing loop, no project code: how often and how long this machine
// keeps a spinning thread off the processor. Run beside a measurement to
// tell what the machine allowed in that run.
//
//   bench_stall_loop SECONDS [THRESHOLD_US]
//
// Prints one line: stalls longer than 10 us per second, stalls longer than
// THRESHOLD_US (say, one step period) in all, and the longest stall.
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  const uint64_t threshold_ns = uint64_t((argc > 2 ? std::atof(argv[2]) : 100.0) * 1000);
  const uint64_t start = now_ns(), end = start + uint64_t(seconds * 1e9);
  uint64_t prev = start, over10 = 0, over_threshold = 0, longest = 0;
  for (uint64_t t = start; t < end; prev = t) {
    t = now_ns();
    const uint64_t gap = t - prev;
    over10 += gap > 10000;
    over_threshold += gap > threshold_ns;
    if (gap > longest) longest = gap;
  }
  const double took = double(prev - start) / 1e9;
  std::printf("stalls>10us/s=%.0f stalls>%lluus=%llu longest_us=%.0f\n", double(over10) / took,
              (unsigned long long)(threshold_ns / 1000), (unsigned long long)over_threshold,
              double(longest) / 1000);
  return 0;
}

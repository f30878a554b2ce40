// The INSB probe against the platform's own port read time, on the
// simulated port at 378h: the probe's median over 50 runs should agree with
// 1024 single reads within one timer tick and 5%.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/cpu.h"
#include "platform/io.h"
#include "platform/ports.h"
#include "portspeed/probes.h"

namespace {

constexpr uint16_t kPort = 0x378;
constexpr uint16_t kCount = 1024;
constexpr int kRuns = 50;
constexpr double kTickUs = 0.8381;

std::vector<uint16_t> insb_times;

void BM_in_byte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pc::in_byte(kPort));
}
BENCHMARK(BM_in_byte);

// The string input the probe times, outside the probe.
void BM_in_bytes_1024(benchmark::State& state) {
  for (auto _ : state) {
    pc::in_bytes(kPort, transfer_buffer, kCount);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_in_bytes_1024);

void BM_probe_insb(benchmark::State& state) {
  insb_times.clear();
  for (auto _ : state) insb_times.push_back(probe_insb(kCount, kPort));
  std::vector<uint16_t> sorted = insb_times;
  std::sort(sorted.begin(), sorted.end());
  state.counters["median_us"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
}
BENCHMARK(BM_probe_insb)->Iterations(kRuns);

// Keeps each benchmark's time per iteration for the comparison at the end.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) ns[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns;
};

double median(std::vector<uint16_t> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv) {
  pc::ports_start({.listen = false, .real = false, .program = "pexmo"});
  pc::set_delivery(pc::Delivery::thread);
  detect_processor();

  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();

  if (recorder.ns.count("BM_in_byte") && insb_times.size() == kRuns) {
    double read_ns = recorder.ns["BM_in_byte"];
    double expected_us = read_ns * kCount / 1000.0;
    double measured_us = median(insb_times);
    double allowed_us = kTickUs + 0.05 * expected_us;
    double difference_us = measured_us - expected_us;
    std::printf("\npc::in_byte:               %8.2f ns per read, %8.2f us for %u reads\n", read_ns, expected_us,
                kCount);
    std::printf("INSB probe, median of %d: %8.2f us (%u bytes, processor class %X)\n", kRuns, measured_us, kCount,
                timer_state.processor);
    std::printf("probe / reads:             %8.3f\n", expected_us > 0 ? measured_us / expected_us : 0.0);
    if (recorder.ns.count("BM_in_bytes_1024")) {
      double string_us = recorder.ns["BM_in_bytes_1024"] / 1000.0;
      std::printf("pc::in_bytes of %u:       %8.2f us (%.2f ns per byte); probe / string input: %.3f\n", kCount,
                  string_us, string_us * 1000.0 / kCount, string_us > 0 ? measured_us / string_us : 0.0);
    }
    std::printf("difference:                %+8.2f us, allowed +-%.2f us (one tick + 5%%): %s\n", difference_us,
                allowed_us, std::fabs(difference_us) <= allowed_us ? "agree" : "DISAGREE");
  }
  pc::ports_stop();
  return 0;
}

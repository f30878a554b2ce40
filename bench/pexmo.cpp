// The INSB probe against the platform's own port read, on the simulated port
// at 378h. Like is compared with like: the probe times one string input of
// 1024 bytes, so the independent measurement times the same call,
// pc::in_bytes of 1024 bytes, with interrupts held off as the probe holds
// them, each call on its own against the clock the 8253 counts from, in
// samples taken between the probe's runs. Both sides give medians.
//
// The probe reads whole ticks (the count is floored) and then floors the
// product ticks x 0.8381 to whole microseconds, so a reading under-states
// the time by half a tick plus half a microsecond on average (about 0.92 us).
// The comparison is therefore made in ticks, with the floored median count
// taken as standing for the middle of its tick; agreement means within one
// tick plus 5% of the independently measured time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/lpt/ports.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/pit.h"
#include "portspeed/probes.h"

namespace {

constexpr uint16_t kPort = 0x378;
constexpr uint16_t kCount = 1024;
constexpr int kRuns = 50;
constexpr int kSamplesPerRun = 200;  // string inputs timed before each probe run
constexpr double kTickNs = 1e9 / pc::kPitHz;  // 838.1 ns

std::vector<double> string_input_ns;  // one pc::in_bytes of kCount per sample
std::vector<double> probe_us;
std::vector<double> probe_ticks;  // timed count less the overhead

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The platform's single port read, for scale.
void BM_in_byte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pc::in_byte(kPort));
}
BENCHMARK(BM_in_byte);

// The platform's string input on its own, for scale.
void BM_in_bytes_1024(benchmark::State& state) {
  for (auto _ : state) {
    pc::in_bytes(kPort, transfer_buffer, kCount);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_in_bytes_1024);

// One string input of kCount bytes into transfer_buffer as the probe
// performs it, with interrupts disabled, timed against the 8253's clock.
double timed_string_input_ns() {
  pc::disable();
  uint64_t start = pc::pit_now_ns();
  pc::in_bytes(kPort, transfer_buffer, kCount);
  uint64_t stop = pc::pit_now_ns();
  benchmark::ClobberMemory();
  pc::enable();
  return static_cast<double>(stop - start);
}

// The probe's 50 runs, each preceded by samples of the string input, so
// that both see the machine as it is at that moment (others share it, and
// its speed drifts).
void BM_probe_insb(benchmark::State& state) {
  string_input_ns.clear();
  probe_us.clear();
  probe_ticks.clear();
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kSamplesPerRun; i++) string_input_ns.push_back(timed_string_input_ns());
    state.ResumeTiming();
    uint16_t us = probe_insb(kCount, kPort);
    probe_us.push_back(us);
    if (!timer_state.overflow)
      probe_ticks.push_back(static_cast<uint16_t>(timer_state.timed_count - timer_state.reference_overhead));
  }
  state.counters["median_us"] = median(probe_us);
  state.counters["median_ticks"] = median(probe_ticks);
  state.counters["string_input_median_ns"] = median(string_input_ns);
}
BENCHMARK(BM_probe_insb)->Iterations(kRuns);

void print_comparison() {
  double read_ns = median(string_input_ns);
  double expected_ticks = read_ns / kTickNs;
  double measured_us = median(probe_us);
  double measured_ticks = median(probe_ticks) + 0.5;  // the middle of the floored tick
  double allowed_ticks = 1.0 + 0.05 * expected_ticks;
  double difference_ticks = measured_ticks - expected_ticks;
  std::printf("\npc::in_bytes of %u, median of %zu:  %8.2f ns = %6.2f ticks (%.2f ns per byte)\n", kCount,
              string_input_ns.size(), read_ns, expected_ticks, read_ns / kCount);
  std::printf("INSB probe, median of %zu:           %8.2f us, %6.2f ticks counted (processor class %X)\n",
              probe_us.size(), measured_us, median(probe_ticks), timer_state.processor);
  std::printf("  floored readings as naive us:      %+8.2f us against the string input\n",
              measured_us - read_ns / 1000.0);
  std::printf("  in ticks, counted + 0.5:           %6.2f against %6.2f: %+.2f ticks, allowed +-%.2f"
              " (one tick + 5%%): %s\n",
              measured_ticks, expected_ticks, difference_ticks, allowed_ticks,
              std::fabs(difference_ticks) <= allowed_ticks ? "agree" : "DISAGREE");
}

}  // namespace

int main(int argc, char** argv) {
  pc::ports_start({.listen = false, .real = false, .program = "pexmo"});
  pc::set_delivery(pc::Delivery::thread);
  detect_processor();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (probe_us.size() == kRuns && !string_input_ns.empty()) print_comparison();
  pc::ports_stop();
  return 0;
}

// What keeping vantor.state costs the sampler. The Google Benchmark cases
// time the main flow's share of a write: the consistent copy of the
// records, and the copy with its text. After them a timed program moves
// three simulated axes at 10 000 steps/s through the readout loop (polling)
// with the state kept and without, in alternating runs, and prints samples
// per second, writes made, and whether every step was counted, side by side.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/lpt/sim.h"
#include "platform/os/replace_later.h"
#include "platform/pc/bus.h"
#include "platform/pc/lpt.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/display/readout.h"
#include "readout/state/state.h"
#include "readout/state/state_file.h"
#include "readout/state/state_keeper.h"

namespace {

constexpr uint16_t kSimBase = 0x2E8;
constexpr int kIrq = 7;
constexpr double kRate = 10'000;  // steps/s on each axis
constexpr double kSeconds = 2;

using Clock = std::chrono::steady_clock;

void BM_CopyState(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(current_state());
}
BENCHMARK(BM_CopyState);

void BM_CopyStateAndText(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state_text(current_state()));
}
BENCHMARK(BM_CopyStateAndText);

struct SimPort {
  std::unique_ptr<pc::LptDevice> device;
  pc::SimBackend* sim = nullptr;
  uint64_t reads = 0;
  SimPort() {
    auto backend = std::make_unique<pc::SimBackend>();
    sim = backend.get();
    device = std::make_unique<pc::LptDevice>(kSimBase, kIrq, std::move(backend));
    pc::bus_map(kSimBase, 3, {read, write, nullptr, this});
    sim->set_ack(pc::AckMode::off);
  }
  ~SimPort() {
    sim->shutdown();
    pc::bus_unmap(kSimBase, 3);
  }
  static uint8_t read(void* ctx, uint16_t port) {
    auto* p = static_cast<SimPort*>(ctx);
    if (port == kSimBase) ++p->reads;
    return p->device->read(port);
  }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    static_cast<SimPort*>(ctx)->device->write(port, value);
  }
};

struct Run {
  double samples_per_s;
  uint64_t writes;
  bool exact;
};

Run moving_run(SimPort& port, bool keep) {
  set_defaults();
  lpt_base = kSimBase;
  unit_X = unit_Y = unit_Z = 1;
  time_display = 10;
  poll_state = SamplerState{};
  while (port.sim->moving()) readout_pass();
  for (int a = 1; a <= 3; ++a) {
    set_position(a, 0);
    zero_errors(a, kEverySet);
  }
  const uint64_t tickets_before = pc::replace_later_outcome().ticket;
  if (keep) keep_state_begin(0);
  const int64_t steps = static_cast<int64_t>(kRate * kSeconds);
  for (int a = 0; a < 3; ++a) port.sim->queue_move(a, a == 1 ? -steps : steps, kRate);
  port.reads = 0;
  const auto t0 = Clock::now();
  while (port.sim->moving()) readout_pass();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const uint64_t reads = port.reads;
  if (keep) keep_state_at_shutdown();
  pc::replace_later_finish();
  bool exact = true;
  for (int a = 1; a <= 3; ++a)
    exact = exact && shown_errors(a, 0) == 0 &&
            std::llround(double(read_position(a))) == (a == 2 ? -steps : steps);
  return {double(reads) / s, pc::replace_later_outcome().ticket - tickets_before, exact};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report_moving() {
  std::printf("\n== Three axes at %.0f steps/s for %.0f s through the readout loop (polling)\n",
              kRate, kSeconds);
  pc::set_video_mode(pc::VideoMode::text40);
  SimPort port;
  const int kRuns = std::getenv("STATE_BENCH_RUNS") ? std::atoi(std::getenv("STATE_BENCH_RUNS")) : 5;
  std::vector<double> rate_off, rate_on;
  int exact_off = 0, exact_on = 0;
  uint64_t writes = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Run off = moving_run(port, false);
    const Run on = moving_run(port, true);
    rate_off.push_back(off.samples_per_s);
    rate_on.push_back(on.samples_per_s);
    exact_off += off.exact;
    exact_on += on.exact;
    writes += on.writes;
  }
  std::printf("%-22s %16s %8s %12s\n", "", "samples/s median", "exact", "writes/run");
  std::printf("%-22s %16.0f %5d/%d %12s\n", "state not kept", median(rate_off), exact_off, kRuns, "-");
  std::printf("%-22s %16.0f %5d/%d %12.1f\n", "state kept", median(rate_on), exact_on, kRuns,
              double(writes) / kRuns);
  std::printf("samples/s kept / not kept: %.3f\n", median(rate_on) / median(rate_off));
}

}  // namespace

int main(int argc, char** argv) {
  // The writes go to a folder of their own.
  const auto dir = std::filesystem::temp_directory_path() / ("vantor-state-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  report_moving();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}

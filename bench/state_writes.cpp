// What keeping vantor.state costs the sampler. The Google Benchmark cases
// time the main flow's share of a write: the consistent copy of the
// records, and the copy with its text. After them a timed program moves
// three simulated axes at 10 000 steps/s through the readout loop (polling)
// with the state kept and without, in alternating runs, and prints samples
// per second, writes made, and whether every step was counted, side by side;
// then one axis at 1000 steps/s, slow enough for the loop to write while it
// moves.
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
#include "readout/screens/readout.h"
#include "readout/state/state.h"
#include "readout/store/state_file.h"
#include "readout/store/state_keeper.h"

namespace {

constexpr uint16_t kSimBase = 0x2E8;
constexpr int kIrq = 7;
constexpr double kSeconds = 2;

using Clock = std::chrono::steady_clock;

void BM_CopyState(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(current_state());
}
BENCHMARK(BM_CopyState);

// What a look costs when nothing is due: the copy and the comparison with
// the state last written.
void BM_CopyAndCompare(benchmark::State& state) {
  const KeptState was = current_state();
  for (auto _ : state) benchmark::DoNotOptimize(same_state(current_state(), was));
}
BENCHMARK(BM_CopyAndCompare);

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
  int64_t off_by;  // steps counted wrong, summed over the axes
  int64_t errors;  // E raised, summed over the axes
};

Run moving_run(SimPort& port, bool keep, int axes, double rate) {
  set_defaults();
  lpt_base = kSimBase;
  unit_X = unit_Y = unit_Z = 1;
  time_display = 10;
  while (port.sim->moving()) readout_pass();
  seat_samplers();
  for (int a = 1; a <= 3; ++a) {
    set_position(a, 0);
    zero_errors(a, kEverySet);
  }
  const uint64_t tickets_before = pc::replace_later_outcome().ticket;
  if (keep) keep_state_begin(0);
  const int64_t steps = static_cast<int64_t>(rate * kSeconds);
  for (int a = 0; a < axes; ++a) port.sim->queue_move(a, a == 1 ? -steps : steps, rate);
  port.reads = 0;
  const auto t0 = Clock::now();
  while (port.sim->moving()) readout_pass();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const uint64_t reads = port.reads;
  if (keep) keep_state_at_shutdown();
  pc::replace_later_finish();
  int64_t off_by = 0, errors = 0;
  for (int a = 1; a <= axes; ++a) {
    off_by += std::llabs(std::llround(double(read_position(a))) - (a == 2 ? -steps : steps));
    errors += shown_errors(a, 0);
  }
  return {double(reads) / s, pc::replace_later_outcome().ticket - tickets_before,
          off_by == 0 && errors == 0, off_by, errors};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void report_moving(SimPort& port, int axes, double rate) {
  std::printf("\n== %d axes at %.0f steps/s for %.0f s through the readout loop (polling)\n", axes,
              rate, kSeconds);
  const int kRuns = std::getenv("STATE_BENCH_RUNS") ? std::atoi(std::getenv("STATE_BENCH_RUNS")) : 5;
  std::vector<double> rate_off, rate_on;
  int exact_off = 0, exact_on = 0;
  int64_t off_off = 0, off_on = 0, e_off = 0, e_on = 0;
  uint64_t writes = 0;
  for (int i = 0; i < kRuns; ++i) {
    const Run off = moving_run(port, false, axes, rate);
    const Run on = moving_run(port, true, axes, rate);
    rate_off.push_back(off.samples_per_s);
    rate_on.push_back(on.samples_per_s);
    exact_off += off.exact;
    exact_on += on.exact;
    writes += on.writes;
    off_off += off.off_by, off_on += on.off_by, e_off += off.errors, e_on += on.errors;
  }
  std::printf("%-16s %16s %8s %14s %10s %12s\n", "", "samples/s median", "exact",
              "steps missed", "E raised", "writes/run");
  std::printf("%-16s %16.0f %5d/%d %14lld %10lld %12s\n", "state not kept", median(rate_off),
              exact_off, kRuns, (long long)off_off, (long long)e_off, "-");
  std::printf("%-16s %16.0f %5d/%d %14lld %10lld %12.1f\n", "state kept", median(rate_on),
              exact_on, kRuns, (long long)off_on, (long long)e_on, double(writes) / kRuns);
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
  pc::set_video_mode(pc::VideoMode::text40);
  {
    SimPort port;
    // Fast: the polling step returns only between moves, so the state is
    // written when the axes stop. Slow: it returns between steps, and the
    // state is written every half second while they move.
    report_moving(port, 3, 10'000);
    report_moving(port, 1, 1'000);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}

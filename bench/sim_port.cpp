// Reading the data register of a simulated port through the bus, as the
// samplers do: with the encoders moving in real time (goal: at most 25 ns a
// read), at rest (goal: at most 5 ns), and with a sampled clock that moves
// one tick per read.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "platform/lpt/sim.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"

namespace {

constexpr uint16_t kBase = 0x378;

// A simulated port on the bus for one benchmark.
struct SimPort {
  pc::LptDevice device{kBase, 7, std::make_unique<pc::SimBackend>()};
  pc::SimBackend& sim = static_cast<pc::SimBackend&>(device.backend());
  ~SimPort() { sim.shutdown(); }  // the nAck driver goes before the device
  void move_all(double rate) {
    for (int axis = 0; axis < 3; ++axis) sim.move(axis, 1000000000, rate);
  }
};

void BM_DataReadAtRest(benchmark::State& state) {
  SimPort port;
  for (auto _ : state) benchmark::DoNotOptimize(pc::in_byte(kBase));
  state.SetLabel("goal <= 5 ns");
}
BENCHMARK(BM_DataReadAtRest);

// Arg: 1 with the nAck driver following the steps (the default), 0 without.
void BM_DataReadMoving(benchmark::State& state) {
  SimPort port;
  if (!state.range(0)) port.sim.set_ack(pc::AckMode::off);
  port.move_all(50000);  // three axes at 50 000 steps/s, far longer than the run
  uint8_t last = pc::in_byte(kBase);
  uint64_t changes = 0;
  for (auto _ : state) {
    uint8_t b = pc::in_byte(kBase);
    changes += b != last;
    last = b;
  }
  state.counters["changes"] = double(changes);
  state.SetLabel("goal <= 25 ns");
}
BENCHMARK(BM_DataReadMoving)->Arg(1)->Arg(0);

std::atomic<uint64_t> g_tick{0};
// 100 ns per call: every read sees the encoders a little further on.
uint64_t sampled_clock() { return g_tick.fetch_add(100, std::memory_order_relaxed); }

void BM_DataReadSampledClock(benchmark::State& state) {
  SimPort port;
  g_tick = 0;
  port.sim.set_clock(sampled_clock);
  port.move_all(1000000);  // a step every 10 reads
  for (auto _ : state) benchmark::DoNotOptimize(pc::in_byte(kBase));
  state.counters["steps"] = double(port.sim.position(0));
}
BENCHMARK(BM_DataReadSampledClock);

void BM_BackendReadMoving(benchmark::State& state) {
  pc::SimBackend sim;
  sim.set_ack(pc::AckMode::off);
  for (int axis = 0; axis < 3; ++axis) sim.move(axis, 1000000000, 50000);
  for (auto _ : state) benchmark::DoNotOptimize(sim.read_data_lines());
  state.SetLabel("the backend alone, without the bus");
}
BENCHMARK(BM_BackendReadMoving);

void BM_BackendReadAtRest(benchmark::State& state) {
  pc::SimBackend sim;
  for (auto _ : state) benchmark::DoNotOptimize(sim.read_data_lines());
  state.SetLabel("the backend alone, without the bus");
}
BENCHMARK(BM_BackendReadAtRest);

void BM_ClockRead(benchmark::State& state) {
  pc::SimBackend sim;
  for (auto _ : state) benchmark::DoNotOptimize(sim.now_ns());
}
BENCHMARK(BM_ClockRead);

}  // namespace

BENCHMARK_MAIN();

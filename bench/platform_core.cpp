// Costs of the platform core: port reads through the bus, the timer's count
// read, and interrupt delivery through the dispatcher thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"

namespace {

constexpr double kTickNs = 1e9 / pc::kPitHz;  // 838.1 ns

class TrivialBackend : public pc::LptBackend {
 public:
  const char* kind() const override { return "trivial"; }
  uint8_t read_data_lines() override { return 0x2A; }
  bool data_lines_are_inputs() const override { return true; }
  void write_data(uint8_t) override {}
  uint8_t read_status() override { return 0x78; }
  void write_control(uint8_t) override {}
};

void BM_LptDataRead(benchmark::State& state) {
  pc::LptDevice dev(0x278, 5, std::make_unique<TrivialBackend>());
  for (auto _ : state) benchmark::DoNotOptimize(pc::in_byte(0x278));
}
BENCHMARK(BM_LptDataRead);

void BM_UnmappedRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pc::in_byte(0x300));
}
BENCHMARK(BM_UnmappedRead);

// Latch and read both bytes, as the timer probes do; the counter gives the
// cost as a share of one timer tick.
void BM_PitCountRead(benchmark::State& state) {
  pc::out_byte(0x43, 0x34);
  pc::out_byte(0x40, 0);
  pc::out_byte(0x40, 0);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pc::out_byte(0x43, 0x00);
    benchmark::DoNotOptimize(pc::in_byte(0x40));
    benchmark::DoNotOptimize(pc::in_byte(0x40));
  }
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.counters["share_of_tick_pct"] = 100.0 * ns / double(state.iterations()) / kTickNs;
}
BENCHMARK(BM_PitCountRead);

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Handler side of the delivery benchmarks.
std::vector<uint64_t> g_entry;
std::atomic<uint64_t> g_handled{0};

void timestamp_handler() {
  uint64_t n = g_handled.load(std::memory_order_relaxed);
  if (n < g_entry.size()) g_entry[n] = now_ns();
  g_handled.store(n + 1, std::memory_order_release);
  pc::out_byte(0x20, 0x20);
}

struct DeliverySetup {
  DeliverySetup() {
    pc::pic_reset();
    pc::set_vector(15, timestamp_handler);
    pc::out_byte(0x21, 0x38);  // unmask IRQ 7
    pc::set_delivery(pc::Delivery::thread);
  }
  ~DeliverySetup() {
    pc::set_delivery(pc::Delivery::step);
    pc::set_vector(15, pc::default_handler());
    pc::pic_reset();
  }
};

// One request at a time: the raiser waits for each handler before the next
// raise. Latency from pic_raise to handler entry.
void BM_DispatchLatency(benchmark::State& state) {
  const size_t n = size_t(state.range(0));
  DeliverySetup setup;
  std::vector<uint64_t> raised(n);
  std::vector<double> latency;
  double seconds = 0;
  uint64_t total = 0;
  for (auto _ : state) {
    g_entry.assign(n, 0);
    g_handled.store(0);
    uint64_t start = now_ns();
    std::thread raiser([&] {
      for (size_t i = 0; i < n; ++i) {
        raised[i] = now_ns();
        pc::pic_raise(7);
        while (g_handled.load(std::memory_order_acquire) <= i) {
        }
      }
    });
    raiser.join();
    seconds += double(now_ns() - start) * 1e-9;
    total += n;
    for (size_t i = 0; i < n; ++i) latency.push_back(double(g_entry[i] - raised[i]));
  }
  std::sort(latency.begin(), latency.end());
  state.counters["interrupts_per_s"] = double(total) / seconds;
  state.counters["median_ns"] = latency[latency.size() / 2];
  state.counters["p99_ns"] = latency[latency.size() * 99 / 100];
}
BENCHMARK(BM_DispatchLatency)->Arg(200000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A device raising as fast as it can: how many handlers run per second
// (edges that arrive while a request is pending merge, as on the chip).
void BM_DispatchFlood(benchmark::State& state) {
  DeliverySetup setup;
  g_entry.clear();
  double seconds = 0;
  uint64_t total = 0;
  for (auto _ : state) {
    g_handled.store(0);
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
      while (!stop.load(std::memory_order_relaxed)) pc::pic_raise(7);
    });
    uint64_t start = now_ns();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    raiser.join();
    seconds += double(now_ns() - start) * 1e-9;
    total += g_handled.load();
  }
  state.counters["interrupts_per_s"] = double(total) / seconds;
}
BENCHMARK(BM_DispatchFlood)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Cost of the key-waiting test, which the polling loop makes between port
// samples: it must stay a single load (target: 2 ns or less).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "platform/screen/keyboard.h"

namespace {

// The floor: an out-of-line call that loads one atomic word, as the test does.
std::atomic<uint64_t> g_word{0};
[[gnu::noinline]] bool load_only() { return g_word.load(std::memory_order_acquire) != 0; }

void CallAndLoadBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_only());
}
BENCHMARK(CallAndLoadBaseline);

void KeyWaitingEmpty(benchmark::State& state) {
  pc::keyboard_clear();
  for (auto _ : state) benchmark::DoNotOptimize(pc::key_waiting());
}
BENCHMARK(KeyWaitingEmpty);

void KeyWaitingWithKey(benchmark::State& state) {
  pc::keyboard_clear();
  pc::push_key('a');
  for (auto _ : state) benchmark::DoNotOptimize(pc::key_waiting());
  pc::keyboard_clear();
}
BENCHMARK(KeyWaitingWithKey);

// For scale: a key through the queue, pushed and read back.
void PushAndRead(benchmark::State& state) {
  pc::keyboard_clear();
  for (auto _ : state) {
    pc::push_key('a');
    benchmark::DoNotOptimize(pc::read_key());
  }
}
BENCHMARK(PushAndRead);

}  // namespace

BENCHMARK_MAIN();

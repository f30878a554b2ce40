// Encoder acquisition: what the polling step costs per sample, how fast it
// samples the simulated port, and which step rates it counts exactly.
//
// The Google Benchmark cases time the polling step against a bare loop of
// port reads on the same scripted register. After them a timed program
// prints the figures: the polling step's own cost per sample, samples per
// second on the simulated port with three axes moving, a sweep of step rate
// against sampling rate on a sampled clock (one clock tick per sample), and
// the highest rates counted exactly in real time by polling, through the
// readout, and by interrupt.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lpt/sim.h"
#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/line_counts.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/screens/readout.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kScriptBase = 0x2E0;
constexpr uint16_t kSimBase = 0x2E8;
constexpr int kIrq = 7;
constexpr uint16_t kPicMask = 0x21;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// ---- a scripted data register ---------------------------------------------

// All three axes on one phase: the forward cycle 0, 2, 3, 1 on every pair.
constexpr uint8_t kAllAxes[4] = {0x00, 0x2A, 0x3F, 0x15};

// Changes its byte every `period` reads (never when 0); pushes a key on read
// number `stop_after`, which ends the polling step.
struct ScriptedRegister {
  uint64_t reads = 0;
  uint64_t stop_after = 0;
  uint32_t period = 0;
  uint32_t phase = 0;

  static uint8_t read(void* ctx, uint16_t) {
    auto* r = static_cast<ScriptedRegister*>(ctx);
    const uint64_t n = ++r->reads;
    if (n == r->stop_after) pc::push_key(' ');
    if (r->period != 0 && n % r->period == 0) ++r->phase;
    return kAllAxes[r->phase & 3];
  }
};

ScriptedRegister g_script;

void script_start(uint32_t period, uint64_t samples) {
  set_defaults();
  lpt_base = kScriptBase;
  poll_state = SamplerState{};
  pc::keyboard_clear();
  g_script = ScriptedRegister{};
  g_script.period = period;
  g_script.stop_after = samples;
  pc::bus_map(kScriptBase, 1, {ScriptedRegister::read, nullptr, nullptr, &g_script});
}

// The polling step until the script's key: per sample.
double poll_ns_per_sample(uint32_t period, uint64_t samples) {
  script_start(period, samples);
  const auto t0 = Clock::now();
  while (!pc::key_waiting()) poll_port(300);
  const double s = seconds_since(t0);
  pc::keyboard_clear();
  return s * 1e9 / double(g_script.reads);
}

// The bare port reads of the same script: per read.
double read_ns_per_sample(uint32_t period, uint64_t samples) {
  script_start(period, samples);
  const auto t0 = Clock::now();
  unsigned sink = 0;
  for (uint64_t i = 0; i < samples; ++i) sink += pc::in_byte(kScriptBase);
  const double s = seconds_since(t0);
  benchmark::DoNotOptimize(sink);
  pc::keyboard_clear();
  return s * 1e9 / double(samples);
}

void BM_PollPort(benchmark::State& state) {
  const auto period = uint32_t(state.range(0));
  constexpr uint64_t kSamples = 1 << 20;
  for (auto _ : state) {
    state.PauseTiming();
    script_start(period, kSamples);
    state.ResumeTiming();
    while (!pc::key_waiting()) poll_port(300);
  }
  pc::keyboard_clear();
  state.SetItemsProcessed(int64_t(state.iterations() * kSamples));
}
BENCHMARK(BM_PollPort)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_BarePortRead(benchmark::State& state) {
  const auto period = uint32_t(state.range(0));
  constexpr uint64_t kSamples = 1 << 20;
  unsigned sink = 0;
  for (auto _ : state) {
    state.PauseTiming();
    script_start(period, kSamples);
    state.ResumeTiming();
    for (uint64_t i = 0; i < kSamples; ++i) sink += pc::in_byte(kScriptBase);
  }
  benchmark::DoNotOptimize(sink);
  pc::keyboard_clear();
  state.SetItemsProcessed(int64_t(state.iterations() * kSamples));
}
BENCHMARK(BM_BarePortRead)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// What timing every read adds to the polling step: the clock read, and the
// loss watch's whole per-read work (clock, gap test, sample count) with no
// axis moving. A PC port's read takes about 1 us.
void BM_ClockRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pc::clock_ns());
}
BENCHMARK(BM_ClockRead);

void BM_WatchRead(benchmark::State& state) {
  LossWatch watch{};
  for (auto _ : state) watch_read(watch, pc::clock_ns());
  benchmark::DoNotOptimize(watch.reads);
}
BENCHMARK(BM_WatchRead);

void report_own_cost() {
  std::printf("\n== Polling step's own cost per sample (beyond the port read)\n");
  std::printf("%-28s %10s %10s %10s\n", "data byte", "poll ns", "read ns", "own ns");
  struct Kind {
    const char* name;
    uint32_t period;
  };
  for (Kind k : {Kind{"unchanged", 0}, Kind{"3 axes step every read", 1},
                 Kind{"3 axes step every 8th read", 8}}) {
    double poll = 1e9, read = 1e9;
    for (int rep = 0; rep < 7; ++rep) {  // best of several: the machine is shared
      poll = std::min(poll, poll_ns_per_sample(k.period, 1 << 22));
      read = std::min(read, read_ns_per_sample(k.period, 1 << 22));
    }
    std::printf("%-28s %10.2f %10.2f %10.2f\n", k.name, poll, read, poll - read);
  }
  pc::bus_unmap(kScriptBase, 1);
}

// ---- the simulated port ---------------------------------------------------

// The simulated port with a counter of data reads in front of it, and an
// optional sampled clock that advances one tick per data read.
struct SimPort {
  std::unique_ptr<pc::LptDevice> device;
  pc::SimBackend* sim = nullptr;
  std::atomic<uint64_t> reads{0};

  static inline std::atomic<uint64_t> virtual_ns{0};
  static inline uint64_t tick_ns = 0;  // 0: real time
  static uint64_t virtual_clock() { return virtual_ns.load(std::memory_order_relaxed); }

  SimPort() {
    auto backend = std::make_unique<pc::SimBackend>();
    sim = backend.get();
    device = std::make_unique<pc::LptDevice>(kSimBase, kIrq, std::move(backend));
    pc::bus_map(kSimBase, 3, {read, write, nullptr, this});
  }
  ~SimPort() {
    sim->set_clock(nullptr);
    sim->shutdown();
    pc::bus_unmap(kSimBase, 3);
    device.reset();
  }
  static uint8_t read(void* ctx, uint16_t port) {
    auto* p = static_cast<SimPort*>(ctx);
    if (port == kSimBase) {
      p->reads.fetch_add(1, std::memory_order_relaxed);
      if (tick_ns) virtual_ns.fetch_add(tick_ns, std::memory_order_relaxed);
    }
    return p->device->read(port);
  }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    static_cast<SimPort*>(ctx)->device->write(port, value);
  }
};

void acquisition_defaults() {
  set_defaults();
  lpt_base = kSimBase;
  unit_X = unit_Y = unit_Z = 1;
  poll_state = irq_state = SamplerState{};
  pc::keyboard_clear();
}

// Counted steps and errors of the three axes since the last reset.
struct Tally {
  int64_t counted[3];
  int32_t errors[3];
};

Tally tally() {
  Tally t{};
  for (int a = 1; a <= 3; ++a) {
    t.counted[a - 1] = int64_t(std::llround(double(read_position(a))));
    t.errors[a - 1] = read_errors(a);
  }
  return t;
}

void reset_counts() {
  for (int a = 1; a <= 3; ++a) set_position(a, 0);
  HandlerHeldOff off;
  for (AxisCounter* c : {&counter_X, &counter_Y, &counter_Z}) c->errors = 0;
}

void report_sim_samples() {
  std::printf("\n== Polling the simulated port, three axes moving at 1 000 000 steps/s\n");
  acquisition_defaults();
  SimPort port;
  port.sim->set_ack(pc::AckMode::off);
  for (int a = 0; a < 3; ++a) port.sim->queue_move(a, 5'000'000, 1e6);
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    done = true;
    pc::push_key(' ');
  });
  const auto t0 = Clock::now();
  while (!done) poll_port(300);
  const double s = seconds_since(t0);
  stopper.join();
  pc::keyboard_clear();
  std::printf("samples: %.1f million/s (a read every %.1f ns)\n",
              double(port.reads) / s * 1e-6, s * 1e9 / double(port.reads));
}

// ---- what the line counters cost ------------------------------------------

enum class Counting { none, lines, lines_and_status };

const char* counting_name(Counting c) {
  switch (c) {
    case Counting::none: return "reads alone (no table, no counts)";
    case Counting::lines: return "line table and counts";
    case Counting::lines_and_status: return "... and the status lines (monitor open)";
  }
  return "";
}

void poll_counting(Counting c) {
  watch_status_lines = c == Counting::lines_and_status ? 1 : 0;
  if (c == Counting::none) poll_port_uncounted(300);
  else poll_port(300);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads per second of the polling step on the simulated port at its bus
// time, three axes moving at 1 000 000 steps/s, with and without the
// counters: runs of 300 ms, the three kinds taking turns, medians of 7.
void report_line_counter_cost() {
  std::printf("\n== Line counters: polling reads per second, three axes at 1 000 000 steps/s\n");
  acquisition_defaults();
  SimPort port;
  port.sim->set_ack(pc::AckMode::off);
  std::printf("simulated port, bus time %llu ns a byte access\n",
              (unsigned long long)port.sim->bus_ns());
  for (int a = 0; a < 3; ++a) port.sim->queue_move(a, 20'000'000, 1e6);
  constexpr int kRounds = 7;
  const Counting kinds[] = {Counting::none, Counting::lines, Counting::lines_and_status};
  std::vector<double> rates[3];
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const uint64_t reads0 = port.reads;
      std::atomic<bool> done{false};
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        done = true;
        pc::push_key(' ');
      });
      const auto t0 = Clock::now();
      while (!done) poll_counting(kinds[k]);
      const double secs = seconds_since(t0);
      stopper.join();
      pc::keyboard_clear();
      rates[k].push_back(double(port.reads - reads0) / secs);
    }
  }
  watch_status_lines = 0;
  const double base = median(rates[0]);
  std::printf("%-42s %14s %8s\n", "polling step", "data reads/s", "ratio");
  for (int k = 0; k < 3; ++k)
    std::printf("%-42s %14.0f %7.1f%%\n", counting_name(kinds[k]), median(rates[k]),
                100 * median(rates[k]) / base);
  std::printf("(with the status lines every 8th pass reads the status register too)\n");
  port.sim->stop(-1);

  std::printf("\n-- the same on a scripted register at memory speed (ns per read, medians of 7)\n");
  std::printf("%-28s %10s %10s %8s\n", "data byte", "no counts", "counts", "ratio");
  struct Kind {
    const char* name;
    uint32_t period;
  };
  for (Kind k : {Kind{"unchanged", 0}, Kind{"3 axes step every read", 1},
                 Kind{"3 axes step every 8th read", 8}}) {
    std::vector<double> plain, counted;
    for (int rep = 0; rep < kRounds; ++rep) {
      for (int variant = 0; variant < 2; ++variant) {
        script_start(k.period, 1 << 21);
        const auto t0 = Clock::now();
        while (!pc::key_waiting()) variant == 0 ? poll_port_uncounted(300) : poll_port(300);
        const double ns = seconds_since(t0) * 1e9 / double(g_script.reads);
        pc::keyboard_clear();
        (variant == 0 ? plain : counted).push_back(ns);
      }
    }
    std::printf("%-28s %10.2f %10.2f %7.1f%%\n", k.name, median(plain), median(counted),
                100 * median(plain) / median(counted));
  }
  pc::bus_unmap(kScriptBase, 1);
}

// ---- step rate against sampling rate, on a sampled clock ------------------

void report_sampled_clock() {
  std::printf("\n== Step rate as a fraction of the sampling rate (sampled clock, 3 axes)\n");
  std::printf("%12s %8s %10s %10s   (4000 steps per axis)\n", "steps/sample", "errors",
              "rejected", "counted");
  constexpr int64_t kSteps = 4000;
  constexpr uint64_t kTick = 1000;  // ns of virtual time per sample
  double last_clean = 0, first_reverse = 0, silent_reverse = 0;
  bool errors_rise = true, all_clean = true;
  double rejected_before = 0;
  acquisition_defaults();
  SimPort port;
  port.sim->set_ack(pc::AckMode::off);
  SimPort::virtual_ns = 1'000'000;
  SimPort::tick_ns = kTick;
  port.sim->set_clock(&SimPort::virtual_clock);
  auto run_until_idle = [&] {
    while (port.sim->moving()) poll_port(300);
    poll_port(300);
  };
  for (int a = 0; a < 3; ++a) port.sim->queue_move(a, 8, 0.25 / double(kTick) * 1e9);
  run_until_idle();  // leave rest
  for (int i = 1; i <= 80; ++i) {
    const double f = 0.05 * i;
    reset_counts();
    const double rate = f / double(kTick) * 1e9;
    for (int a = 0; a < 3; ++a) port.sim->queue_move(a, kSteps, rate);
    run_until_idle();
    const Tally t = tally();
    const int32_t errors = t.errors[0] + t.errors[1] + t.errors[2];
    const double counted = double(t.counted[0] + t.counted[1] + t.counted[2]) / 3.0;
    const bool clean = errors == 0 && counted == kSteps;
    if (clean && all_clean) last_clean = f;
    all_clean = all_clean && clean;
    // Share of the changed samples the decoder rejected (about 4000 / f
    // samples per axis while moving).
    const double rejected = double(errors) / (3.0 * double(kSteps) / f);
    if (f > 1.0 && f < 2.0 && rejected + 0.01 < rejected_before) errors_rise = false;
    rejected_before = rejected;
    if (counted < 0 && first_reverse == 0) first_reverse = f;
    if (counted < 0 && errors == 0 && silent_reverse == 0) silent_reverse = f;
    if (i % 2 == 0 || (f > 0.9 && f < 2.2))
      std::printf("%12.2f %8d %9.0f%% %10.1f\n", f, errors, 100 * std::min(1.0, rejected),
                  counted);
    // Back to a clean history for the next rate.
    for (int a = 0; a < 3; ++a) port.sim->queue_move(a, 8, 0.25 / double(kTick) * 1e9);
    run_until_idle();
  }
  SimPort::tick_ns = 0;
  std::printf("highest rate counted with no error: %.2f steps per sample\n", last_clean);
  std::printf("share of rejected samples rises between 1.0 and 2.0: %s\n",
              errors_rise ? "yes" : "no");
  std::printf("counting runs backward from: %.2f steps per sample", first_reverse);
  std::printf(" (with no error at all: %.2f)\n", silent_reverse);
}

// ---- real time: the highest rate counted exactly --------------------------

enum class Sampler { poll_port, readout, irq_lines, irq_clock };

const char* sampler_name(Sampler s) {
  switch (s) {
    case Sampler::poll_port: return "poll_port, time_display 300";
    case Sampler::readout: return "readout, time_display 10";
    case Sampler::irq_lines: return "interrupt, nAck from the lines";
    case Sampler::irq_clock: return "interrupt, nAck from a clock";
  }
  return "";
}

void irq_on_for_bench(SimPort& port, Sampler s, double clock_hz) {
  port.sim->set_ack(s == Sampler::irq_clock ? pc::AckMode::clock : pc::AckMode::lines, clock_hz);
  pc::disable();
  pc::set_vector(pc::kIrqVectorBase + kIrq, &port_interrupt);
  pc::out_byte(kSimBase + 2, 0x10);
  pc::out_byte(kPicMask, uint8_t(pc::in_byte(kPicMask) & ~(1 << kIrq)));
  pc::set_delivery(pc::Delivery::thread);
  pc::enable();
}

void irq_off_for_bench() {
  pc::disable();
  pc::out_byte(kSimBase + 2, 0);
  pc::out_byte(kPicMask, uint8_t(pc::in_byte(kPicMask) | (1 << kIrq)));
  pc::set_vector(pc::kIrqVectorBase + kIrq, pc::default_handler());
  pc::enable();
  pc::set_delivery(pc::Delivery::step);
}

// Moves all three axes `steps` at `rate` while the sampler runs; answers
// whether every axis counted exactly with no error.
bool exact_run(SimPort& port, Sampler s, int64_t steps, double rate) {
  auto sample_until_idle = [&] {
    const auto settle = [&] { return !port.sim->moving(); };
    while (!settle()) {
      if (s == Sampler::poll_port) poll_port(300);
      else if (s == Sampler::readout) readout_pass();
      else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (s == Sampler::poll_port) poll_port(300);
    else if (s == Sampler::readout) readout_pass();
    else std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  for (int a = 0; a < 3; ++a) port.sim->queue_move(a, 8, 2000);
  sample_until_idle();
  reset_counts();
  // A slow lead-in before the move: its first step is due well after the
  // sampler is back at work (queueing a move may start the simulation's
  // driver thread), so the fast steps meet a running sampler.
  constexpr int64_t kLeadIn = 8;
  for (int a = 0; a < 3; ++a) {
    const int64_t sign = a == 1 ? -1 : 1;
    port.sim->queue_move(a, sign * kLeadIn, 2000);
    port.sim->queue_move(a, sign * steps, rate);
  }
  sample_until_idle();
  const Tally t = tally();
  bool exact = true;
  for (int a = 0; a < 3; ++a)
    if (t.errors[a] != 0 || t.counted[a] != (a == 1 ? -1 : 1) * (steps + kLeadIn)) exact = false;
  if (!exact && getenv("ACQ_VERBOSE"))
    std::printf("   counted %lld %lld %lld errors %d %d %d of %lld\n", (long long)t.counted[0],
                (long long)t.counted[1], (long long)t.counted[2], t.errors[0], t.errors[1],
                t.errors[2], (long long)steps);
  return exact;
}

void report_real_time(Sampler s) {
  constexpr int kTrials = 16;
  acquisition_defaults();
  if (s == Sampler::readout) {
    time_display = 10;
    pc::set_video_mode(pc::VideoMode::text40);
  }
  SimPort port;
  if (s == Sampler::poll_port || s == Sampler::readout) port.sim->set_ack(pc::AckMode::off);
  std::printf("\n-- %s\n%14s %8s %14s\n", sampler_name(s), "steps/s/axis", "exact",
              "interrupts/s");
  double best = 0, best_once = 0;
  const bool irq = s == Sampler::irq_lines || s == Sampler::irq_clock;
  std::vector<double> rates = {25e3, 50e3, 100e3, 200e3, 400e3, 800e3, 1.6e6, 3.2e6, 6.4e6};
  if (irq) rates.insert(rates.begin(), {2.5e3, 5e3, 10e3});
  for (double rate : rates) {
    if (s == Sampler::irq_lines || s == Sampler::irq_clock)
      irq_on_for_bench(port, s, 4.0 * rate);  // clock at four times the step rate
    int exact = 0;
    const uint64_t irqs0 = pc::interrupts_delivered();
    const auto t0 = Clock::now();
    // Short moves (1 ms, at least 50 steps): on a shared machine any pause
    // of the sampler longer than a phase spoils a run.
    const int64_t steps = int64_t(std::max(50.0, rate * 0.001));
    for (int trial = 0; trial < kTrials; ++trial) exact += exact_run(port, s, steps, rate);
    const double secs = seconds_since(t0);
    const double irq_rate = double(pc::interrupts_delivered() - irqs0) / secs;
    if (s == Sampler::irq_lines || s == Sampler::irq_clock) irq_off_for_bench();
    std::printf("%14.0f %5d/%d %14.0f\n", rate, exact, kTrials,
                s == Sampler::irq_lines || s == Sampler::irq_clock ? irq_rate : 0.0);
    if (exact * 2 > kTrials) best = rate;
    if (exact > 0) best_once = rate;
    if (exact == 0 && rate >= 100e3) break;
  }
  std::printf("highest rate counted exactly: in most runs %.0f, in some run %.0f steps/s per axis\n",
              best, best_once);
}

// How long a tight loop of data reads is kept from running: on a shared or
// virtual machine, pauses longer than a phase are what spoil real-time runs.
void report_pauses() {
  acquisition_defaults();
  SimPort port;
  port.sim->set_ack(pc::AckMode::off);
  uint64_t longest = 0, over_10us = 0, over_100us = 0;
  auto prev = Clock::now();
  const auto end = prev + std::chrono::milliseconds(200);
  unsigned sink = 0;
  for (auto now = prev; now < end; prev = now) {
    sink += pc::in_byte(kSimBase);
    now = Clock::now();
    const auto gap = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(now - prev).count());
    longest = std::max(longest, gap);
    over_10us += gap > 10'000;
    over_100us += gap > 100'000;
  }
  benchmark::DoNotOptimize(sink);
  std::printf("pauses of a tight read loop in 200 ms: longest %.0f us, %llu over 10 us, "
              "%llu over 100 us\n",
              double(longest) * 1e-3, (unsigned long long)over_10us,
              (unsigned long long)over_100us);
}

// Handler runs per second with nAck driven by a clock and nothing moving.
void report_interrupt_rate() {
  std::printf("\n== Interrupts served per second (nAck from a clock, port at rest)\n");
  std::printf("%12s %14s\n", "clock Hz", "handler runs/s");
  acquisition_defaults();
  SimPort port;
  for (double hz : {50e3, 100e3, 200e3, 400e3}) {
    irq_on_for_bench(port, Sampler::irq_clock, hz);
    const uint64_t before = pc::interrupts_delivered();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double rate = double(pc::interrupts_delivered() - before) / seconds_since(t0);
    irq_off_for_bench();
    std::printf("%12.0f %14.0f\n", hz, rate);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // `bench_acquire lines`: the line counters' figures alone.
  if (argc > 1 && std::string(argv[1]) == "lines") {
    report_line_counter_cost();
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_own_cost();
  report_sim_samples();
  report_line_counter_cost();
  report_sampled_clock();
  report_interrupt_rate();
  std::printf("\n== Real time on the simulated port: three axes moving together\n");
  report_pauses();
  for (Sampler s : {Sampler::poll_port, Sampler::readout, Sampler::irq_lines, Sampler::irq_clock})
    report_real_time(s);
  return 0;
}

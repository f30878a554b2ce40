// What the glitch filter and the capture cost the polling step, measured on
// the simulated port (a timed program: it prints figures).
//
//  1. Reads a second of the polling step with the filter at 0 and no
//     capture, against the loop as it read before the filter and the
//     capture came (kept here as it was), alternated, medians of 7: at the
//     port's 1 us bus time (goal >= 98 %) and at memory speed (where the
//     added tests are all there is).
//  2. A capture of X stepping 100 000 times a second for 10 s in polling
//     mode: changes written, dropped (goal 0), and bytes of file per change
//     (goal <= 16).
//  3. The filter's cost in counting: the highest rate at which a move of
//     2000 steps counts exactly, for holds of 100 and 500 us, on a clock
//     that gives the sampler a read every few hundred ns and no stops.
//
//   bench_capture [SECONDS_PER_RUN=1]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/lpt/sim.h"
#include "platform/pc/clock.h"
#include "platform/pc/health.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/glitch_filter.h"
#include "readout/acquire/line_capture.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2C8;
using Clock = std::chrono::steady_clock;

// The polling step as it read before the filter and the capture.
void poll_port_before(int16_t quiet_reads) {
  if (pc::key_waiting()) return;
  const int16_t quiet_limit = static_cast<int16_t>(10 * quiet_reads);
  SamplerState& s = poll_state;
  for (;;) {
    if (s.port_changed == 1 && (rotary_X == 1 || rotary_Y == 1 || rotary_Z == 1)) std::abort();
    const uint8_t byte = pc::in_byte(static_cast<uint16_t>(lpt_base));
    watch_read(poll_watch, pc::clock_ns());
    if (byte == s.last_byte) {
      s.port_changed = 0;
      s.quiet_count = static_cast<int16_t>(s.quiet_count + 1);
      if (s.quiet_count > quiet_limit) {
        s.quiet_count = 0;
        return;
      }
    } else {
      s.quiet_count = 0;
      s.port_changed = 1;
      sample_byte(s, poll_watch, byte);
    }
    if (pc::key_waiting()) return;
  }
}

struct Port {
  pc::SimBackend* sim;
  std::unique_ptr<pc::LptDevice> device;
  explicit Port(uint64_t bus_ns) {
    auto backend = std::make_unique<pc::SimBackend>();
    sim = backend.get();
    sim->set_bus_ns(bus_ns);
    sim->set_ack(pc::AckMode::off);
    device = std::make_unique<pc::LptDevice>(kBase, 7, std::move(backend));
  }
  ~Port() { sim->shutdown(); }
};

void fresh(int16_t hold_us) {
  set_defaults();
  lpt_base = kBase;
  unit_X = unit_Y = unit_Z = 1;
  poll_state = irq_state = SamplerState{};
  poll_watch = irq_watch = LossWatch{};
  glitch_filter = GlitchFilter{};
  filter_us = hold_us;
  seat_samplers();
}

// Reads a second of `loop` over `seconds`.
template <typename Loop>
double reads_per_second(Loop loop, double seconds) {
  const uint64_t before = pc::sampling_health.samples.load();
  const auto start = Clock::now();
  const auto until = start + std::chrono::duration<double>(seconds);
  // A quiet limit of 11 reads: the step returns between the steps, as the
  // readout's passes need it to.
  while (Clock::now() < until) loop(1);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  return double(pc::sampling_health.samples.load() - before) / took;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void reads_against_before(uint64_t bus_ns, double seconds) {
  Port port(bus_ns);
  fresh(0);
  // Three axes stepping the whole time, so that changed reads come too.
  for (int axis = 0; axis < 3; ++axis) port.sim->queue_move(axis, 100'000'000, 20'000 + 1'000 * axis);
  std::vector<double> now, before;
  for (int round = 0; round < 7; ++round) {
    before.push_back(reads_per_second(poll_port_before, seconds));
    now.push_back(reads_per_second(poll_port, seconds));
  }
  port.sim->stop(-1);
  const double a = median(before), b = median(now);
  std::printf("polling reads/s at bus %4llu ns: before %12.0f  filter 0 %12.0f  ratio %.4f (goal >= 0.98)\n",
              static_cast<unsigned long long>(bus_ns), a, b, b / a);
}

void capture_throughput(double seconds) {
  Port port(1000);
  fresh(0);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench-capture-" + std::to_string(getpid()) + ".vcd")).string();
  std::string why;
  if (!capture_begin(path, 0, 1ull << 40, why)) {
    std::printf("capture: %s\n", why.c_str());
    return;
  }
  const uint64_t steps = uint64_t(100'000 * seconds);
  port.sim->queue_move(0, int64_t(steps), 100'000);
  const auto start = Clock::now();
  while (port.sim->moving()) poll_port(10);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  capture_end();
  const pc::CaptureReport r = pc::capture_report();
  std::filesystem::remove(path);
  std::printf("capture of %.0f s at 100000 changes/s (polling): %llu changes, %llu dropped (goal 0), %llu bytes, "
              "%.2f bytes a change (goal <= 16), %zu bytes an event in the buffer; X counted %.0f of %llu\n",
              took, static_cast<unsigned long long>(r.changes), static_cast<unsigned long long>(r.dropped),
              static_cast<unsigned long long>(r.bytes), r.changes ? double(r.bytes) / double(r.changes) : 0.0,
              sizeof(pc::CaptureEvent), double(encoder_X), static_cast<unsigned long long>(steps));
}

// A clock that moves 100 ns at every reading: the sampler's reads come at
// a steady pace, with none of the machine's own stops, so that what limits
// the count is the filter alone.
std::atomic<uint64_t> g_ticks{1'000'000'000};
uint64_t ticking_clock() { return g_ticks.fetch_add(100, std::memory_order_relaxed); }

// A move of 2000 steps at `rate` with the hold: exact with no E?
bool counts_exactly(int16_t hold_us, double rate) {
  Port port(0);
  port.sim->set_clock(ticking_clock);
  pc::set_clock_source(ticking_clock);
  fresh(hold_us);
  port.sim->queue_move(0, 2000, rate);
  while (port.sim->moving()) poll_port(10);
  // The last level is passed once it has held.
  const uint64_t settled = g_ticks.load() + 2 * uint64_t(hold_us) * 1000;
  while (g_ticks.load() < settled) poll_port(10);
  pc::set_clock_source(nullptr);
  if (std::getenv("BENCH_VERBOSE"))
    std::printf("  hold %d rate %.0f: X %.0f E %d glitches %llu\n", hold_us, rate, double(encoder_X), counter_X.errors,
                static_cast<unsigned long long>(glitches_total()));
  return encoder_X == 2000 && counter_X.errors == 0;
}

void filter_cost() {
  for (int16_t hold_us : {100, 500}) {
    const double quarter = 1e6 / (4.0 * hold_us);  // a level of four steps
    double highest = 0;
    std::string row;
    for (double k : {1.0, 2.0, 4.0, 6.0, 7.0, 7.6, 7.9, 8.1, 8.4, 9.0, 12.0}) {
      const double rate = quarter * k;
      const bool exact = counts_exactly(hold_us, rate);
      char cell[48];
      std::snprintf(cell, sizeof cell, " %.0f%s", rate, exact ? "" : "(x)");
      row += cell;
      if (exact && rate > highest) highest = rate;
    }
    std::printf("filter %3d us: counted exactly at%s steps/s; highest %.0f = %.2f / (2 x filter)\n", hold_us,
                row.c_str(), highest, highest * 2 * hold_us * 1e-6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  pc::keyboard_clear();
  if (!std::getenv("BENCH_FILTER_ONLY")) {
    reads_against_before(1000, seconds);
    reads_against_before(0, seconds / 4);
    capture_throughput(10);
  }
  filter_cost();
  return 0;
}

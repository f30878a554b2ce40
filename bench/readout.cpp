// The readout in interrupt mode on the simulated port at 378h (IRQ 7, nAck
// pulsed by the encoder lines): processor time of the whole process while
// nothing moves, and the time from an encoder step to the pass that shows it.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/lpt/ports.h"
#include "platform/lpt/sim.h"
#include "platform/pc/cpu.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pit.h"
#include "platform/screen/headless.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/frame/port_irq.h"
#include "readout/state/state.h"

namespace {

constexpr double kIdleSeconds = 3.0;
constexpr int kSteps = 60;
constexpr uint64_t kGapNs = 30'000'000;  // rest between steps

double seconds_since(uint64_t start_ns) { return static_cast<double>(pc::pit_now_ns() - start_ns) / 1e9; }

void idle_figures() {
  const std::clock_t cpu_start = std::clock();
  const uint64_t start = pc::pit_now_ns();
  long passes = 0;
  while (seconds_since(start) < kIdleSeconds) {
    readout_pass();
    ++passes;
  }
  const double wall = seconds_since(start);
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  std::printf("idle, nothing moving: %.1f s, %ld passes (%.0f per second), process CPU %.3f s = %.2f%% of one core\n",
              wall, passes, passes / wall, cpu, 100.0 * cpu / wall);
}

void reaction_figures(pc::SimBackend& sim, pc::LptDevice& port) {
  // The steps are made here: the X lines set as a raw byte, then one rising
  // edge at nAck, so that the time of the interrupt request is known.
  static const uint8_t kForward[4] = {0x02, 0x03, 0x01, 0x00};  // phases 2, 3, 1, 0
  sim.set_ack(pc::AckMode::off);
  std::vector<double> latencies_ms;
  const std::clock_t cpu_start = std::clock();
  const uint64_t start = pc::pit_now_ns();
  for (int i = 0; i < kSteps; ++i) {
    // Rest first: the loop is asleep in its idle wait when the step comes.
    const uint64_t rest_until = pc::pit_now_ns() + kGapNs;
    while (pc::pit_now_ns() < rest_until) readout_pass();
    const std::string before = pc::screen_row(10);
    sim.set_byte(kForward[i % 4]);
    const uint64_t step_at = pc::pit_now_ns();
    port.ack_edge();
    while (pc::screen_row(10) == before) {
      readout_pass();
      if (pc::pit_now_ns() - step_at > 1'000'000'000) break;
    }
    latencies_ms.push_back(static_cast<double>(pc::pit_now_ns() - step_at) / 1e6);
  }
  const double wall = seconds_since(start);
  const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  std::sort(latencies_ms.begin(), latencies_ms.end());
  double sum = 0;
  for (double l : latencies_ms) sum += l;
  std::printf("one step every %.0f ms, %d steps: shown after median %.3f ms, mean %.3f ms, max %.3f ms; "
              "process CPU %.2f%% of one core\n",
              kGapNs / 1e6, kSteps, latencies_ms[latencies_ms.size() / 2], sum / latencies_ms.size(),
              latencies_ms.back(), 100.0 * cpu / wall);
  std::printf("X after the steps: [%s]\n", pc::screen_text(10, 16, 25).c_str());
}

}  // namespace

int main() {
  pc::set_delivery(pc::Delivery::thread);
  pc::PortsOptions options;
  options.listen = false;
  options.real = false;
  options.program = "bench_readout";
  pc::ports_start(options);
  set_defaults();
  irq_on = 1;
  port_irq_on();
  pc::LptDevice* port = pc::port_at(0x378);
  auto* sim = port ? dynamic_cast<pc::SimBackend*>(&port->backend()) : nullptr;
  if (!sim) {
    std::fprintf(stderr, "no simulated port at 378h\n");
    return 1;
  }
  draw_readout_frame();
  readout_pass();
  idle_figures();
  reaction_figures(*sim, *port);
  port_irq_off();
  pc::ports_stop();
  return 0;
}

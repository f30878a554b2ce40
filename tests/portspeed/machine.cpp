/*
 * Runs the port speed tests on simulated hardware and virtual time. A global environment installs
 * the hooks before the first test and removes them after the last. From then on each bus access
 * goes through the tap, which moves the clock by the current step and appends to the record, so
 * measured times follow from the accesses alone. Tests call reset_machine first, then script keys
 * or start the capture, run the code and read back the record or the text.
 */
#include "machine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "platform/lpt/ports.h"
#include "platform/os/console.h"
#include "platform/pc/cpu.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "portspeed/probes.h"

namespace pexmo_test {
namespace {

std::atomic<uint64_t> clock_ns{1'000'000'000};
std::atomic<uint64_t> step{0};
std::atomic<uint64_t> reference_step{0};
std::atomic<bool> in_reference{false};
std::mutex record_mutex;
std::vector<pc::BusAccess> record;

uint64_t virtual_clock() { return clock_ns.load(); }

void tap(void*, const pc::BusAccess& access) {
  // The switch comes before the clock moves, so the 0Ah write itself already costs the reference
  // step.
  if (access.write && access.port == pc::kPicCommand && access.value == 0x0A) in_reference = true;
  clock_ns += in_reference ? reference_step.load() : step.load();
  std::lock_guard<std::mutex> lock(record_mutex);
  record.push_back(access);
}

class Machine : public ::testing::Environment {
 public:
  void SetUp() override {
    pc::ports_start({.listen = false, .real = false, .program = "pexmo"});
    pc::set_delivery(pc::Delivery::step);
    pc::pit_set_clock(virtual_clock);
    pc::bus_set_tap(tap, nullptr);
    pc::con_set_input("");
    pc::con_set_terminal(0);  // the output as a file gets it, whoever runs the tests
  }
  void TearDown() override {
    pc::bus_set_tap(nullptr, nullptr);
    pc::pit_set_clock(nullptr);
    pc::con_capture(false);
    pc::con_set_input(nullptr);
    pc::con_set_terminal(-1);
    pc::ports_stop();
  }
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const machine = ::testing::AddGlobalTestEnvironment(new Machine);

}  // namespace

void reset_machine(uint64_t step_ns, uint64_t reference_step_ns) {
  step = step_ns;
  reference_step = reference_step_ns ? reference_step_ns : step_ns;
  in_reference = false;
  pc::set_flags_model(nullptr);
  timer_state.processor = 0;
  pc::enable();
  // Interrupts still pending from an earlier test are delivered before the record is cleared, so
  // accesses made in serving them do not show up in the next test.
  pc::deliver_pending();
  std::lock_guard<std::mutex> lock(record_mutex);
  record.clear();
}

std::vector<pc::BusAccess> accesses() {
  std::lock_guard<std::mutex> lock(record_mutex);
  return record;
}

void start_capture(bool utf8) {
  pc::con_set_utf8(utf8);
  pc::con_capture(true);
  pc::con_clear_captured();
}

std::string captured() { return pc::con_captured(); }

void script_keys(const std::vector<int>& answers) {
  std::string keys;
  for (int key : answers) {
    if (key <= 0) break;  // end of input
    keys += static_cast<char>(key);
  }
  pc::con_set_input(keys.c_str());
}

}  // namespace pexmo_test

// The samplers against a simulated port that encsim drives, in process: a
// port at its own address with encsim's listener in a private runtime
// directory, mapped on the bus where the samplers read, in polling or
// interrupt mode. encsim's commands run on a thread of their own while
// the test's thread samples (polling), or while the interrupt thread does.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/lpt/encsim_listener.h"
#include "platform/lpt/sim.h"
#include "platform/pc/bus.h"
#include "platform/pc/cpu.h"
#include "platform/pc/io.h"
#include "platform/pc/lpt.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/line_counts.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/e_records.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"
#include "readout/state/wiring.h"
#include "tools/encsim/command_line.h"

namespace sim_program {

enum class Mode { polling, interrupt };
inline const char* mode_name(Mode m) { return m == Mode::polling ? "polling" : "interrupt"; }

class SimProgram {
 public:
  static constexpr uint16_t kBase = 0x26C;  // an address of these tests alone
  static constexpr int kIrq = 7;
  static constexpr uint16_t kPicMask = 0x21;

  explicit SimProgram(Mode mode) : mode_(mode) {
    char tmpl[] = "/tmp/vantor-simprog-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    runtime_ = tmpl;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
      had_runtime_ = true;
      old_runtime_ = old;
    }
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    set_defaults();
    lpt_base = kBase;
    unit_X = unit_Y = unit_Z = 1;
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    irq_on = mode_ == Mode::interrupt ? 1 : 0;  // so that screens wait as they would
    pc::keyboard_clear();
    auto backend = std::make_unique<pc::SimBackend>();
    sim_ = backend.get();
    device_ = std::make_unique<pc::LptDevice>(kBase, kIrq, std::move(backend));
    std::string why;
    listener_ = pc::encsim::listen(*device_, why);
    EXPECT_NE(listener_, nullptr) << why;
    pc::bus_map(kBase, 3, {read, write, nullptr, device_.get()});
    seat_samplers();
    {
      HandlerHeldOff off;
      line_counts_clear();
      e_ring_clear();
    }
    if (mode_ == Mode::polling) {
      sim_->set_ack(pc::AckMode::off);
    } else {
      sim_->set_ack(pc::AckMode::lines);
      pc::set_delivery(pc::Delivery::thread);
      pc::disable();
      pc::set_vector(pc::kIrqVectorBase + kIrq, &port_interrupt);
      pc::out_byte(kBase + 2, 0x10);
      pc::out_byte(kPicMask, uint8_t(pc::in_byte(kPicMask) & ~(1 << kIrq)));
      pc::enable();
    }
  }
  ~SimProgram() {
    if (mode_ == Mode::interrupt) {
      pc::disable();
      pc::out_byte(kBase + 2, 0);
      pc::out_byte(kPicMask, uint8_t(pc::in_byte(kPicMask) | (1 << kIrq)));
      pc::set_vector(pc::kIrqVectorBase + kIrq, pc::default_handler());
      pc::enable();
      pc::set_delivery(pc::Delivery::step);
    }
    {
      HandlerHeldOff off;
      watch_status_lines = 0;
      probe_off();
    }
    listener_.reset();
    sim_->shutdown();
    pc::bus_unmap(kBase, 3);
    device_.reset();
    wiring_defaults();
    if (had_runtime_) setenv("XDG_RUNTIME_DIR", old_runtime_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    std::system(("rm -rf '" + runtime_ + "'").c_str());
  }

  // encsim's commands, one a line, as `encsim run FILE` carries them out,
  // while the port is sampled. Answers encsim's exit status.
  int encsim(const std::vector<std::string>& commands) {
    const std::string file = runtime_ + "/commands";
    {
      std::ofstream out(file);
      for (const std::string& c : commands) out << c << "\n";
    }
    int code = -1;
    std::atomic<bool> done{false};
    std::thread client([&] {
      std::string port = "26c", run = "run", name = "encsim", path = file, flag = "--port";
      char* argv[] = {name.data(), flag.data(), port.data(), run.data(), path.data(), nullptr};
      code = encsim_main(5, argv);
      done = true;
    });
    while (!done) {
      if (mode_ == Mode::polling) poll_port(10);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    client.join();
    settle();
    return code;
  }
  // The lines at rest: a last stretch of sampling.
  void settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (mode_ == Mode::polling) poll_port(10);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  pc::SimBackend& sim() { return *sim_; }
  Mode mode() const { return mode_; }

 private:
  static uint8_t read(void* ctx, uint16_t port) { return static_cast<pc::LptDevice*>(ctx)->read(port); }
  static void write(void* ctx, uint16_t port, uint8_t value) {
    static_cast<pc::LptDevice*>(ctx)->write(port, value);
  }
  Mode mode_;
  std::string runtime_, old_runtime_;
  bool had_runtime_ = false;
  pc::SimBackend* sim_ = nullptr;
  std::unique_ptr<pc::LptDevice> device_;
  std::unique_ptr<pc::encsim::Listener> listener_;
};

// Commands that set the lines to each byte in turn.
inline std::vector<std::string> bytes(const std::vector<int>& values) {
  std::vector<std::string> out;
  for (int v : values) out.push_back("byte " + std::to_string(v));
  return out;
}
inline std::vector<int> repeated(std::vector<int> pattern, int times) {
  std::vector<int> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

}  // namespace sim_program

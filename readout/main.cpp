// vantor: the digital readout.
#include <cstdio>
#include <cstdlib>

#include "platform/cpu.h"
#include "platform/descriptors.h"
#include "platform/ports.h"
#include "platform/realtime.h"
#include "platform/system.h"
#include "readout/frame/startup.h"

namespace {

void end_program(int code) {
  pc::terminal_stop();
  pc::realtime_end();
  pc::ports_stop();
  std::fflush(nullptr);
  std::exit(code);
}

// A signal or Ctrl+C: the same shutdown as after "y" in the exit box; key
// waits answer at once from now on, and messages go to standard error.
void on_shutdown_request() {
  shut_down();
  end_program(0);
}

}  // namespace

int main() {
  pc::keep_standard_descriptors();
  pc::set_delivery(pc::Delivery::thread);
  pc::ports_start();
  // The main flow is the polling sampler: where the process may, and where
  // the kernel does not throttle real-time threads, it runs under the
  // real-time scheduler; its memory is locked where permitted. The line
  // saying what it got joins the port notices. Threads started from here on
  // (the terminal) keep the normal priority; the interrupt thread, started
  // with thread delivery, has its own (and says so).
  pc::realtime_begin("vantor");
  std::fprintf(stderr, "vantor: interrupt thread: %s\n", pc::interrupt_thread_grant().c_str());
  if (!pc::terminal_start()) {
    std::fputs("vantor: the readout needs a terminal of at least 80x25 on standard input and output\n",
               stderr);
    pc::realtime_end();
    pc::ports_stop();
    return 1;
  }
  pc::terminal_title("vantor: " + pc::ports_summary());
  pc::set_shutdown_hook(&on_shutdown_request);
  pc::set_crash_hook(&port_off_after_crash);
  end_program(run_readout());
}

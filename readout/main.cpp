// vantor: the digital readout.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cpu.h"
#include "platform/descriptors.h"
#include "platform/ports.h"
#include "platform/realtime.h"
#include "platform/serve/serve.h"
#include "platform/system.h"
#include "readout/frame/startup.h"

namespace {

void end_program(int code) {
  pc::terminal_stop();
  pc::serve_stop();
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

constexpr const char* kUsage =
    "usage: vantor [--serve [ADDRESS:]PORT]\n"
    "  --serve [ADDRESS:]PORT  show the screen, read-only, to web browsers at\n"
    "                          http://ADDRESS:PORT/ (ADDRESS 127.0.0.1 unless given)\n";

// The command line; false with the usage on standard error when it is not one.
bool parse_arguments(int argc, char** argv, pc::ServeAddress& serve, bool& serving) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    std::string error;
    if (std::strcmp(argv[i], "--serve") == 0 && i + 1 < argc && pc::parse_serve_address(argv[++i], serve, error)) {
      serving = true;
      continue;
    }
    if (!error.empty()) std::fprintf(stderr, "vantor: --serve: %s\n", error.c_str());
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pc::keep_standard_descriptors();
  pc::ServeAddress serve;
  bool serving = false;
  if (!parse_arguments(argc, argv, serve, serving)) return 2;
  pc::set_delivery(pc::Delivery::thread);
  pc::ports_start();
  // The main flow is the polling sampler: where the process may, and where
  // the kernel does not throttle real-time threads, it runs under the
  // real-time scheduler; its memory is locked where permitted. The line
  // saying what it got joins the port notices. Threads started from here on
  // (the terminal, the live view's server) keep the normal priority; the
  // interrupt thread, started with thread delivery, has its own (and says so).
  pc::realtime_begin("vantor");
  std::fprintf(stderr, "vantor: interrupt thread: %s\n", pc::interrupt_thread_grant().c_str());
  // After the memory lock, which covers only what is mapped by then: the
  // server's thread stacks stay out of it.
  if (serving) {
    std::string error;
    if (!pc::serve_start(serve, error)) {
      std::fprintf(stderr, "vantor: --serve: %s\n", error.c_str());
      pc::realtime_end();
      pc::ports_stop();
      return 1;
    }
    std::fputs(pc::serve_notice().c_str(), stderr);
  }
  if (!pc::terminal_start()) {
    std::fputs("vantor: the readout needs a terminal of at least 80x25 on standard input and output\n",
               stderr);
    pc::serve_stop();
    pc::realtime_end();
    pc::ports_stop();
    return 1;
  }
  pc::set_shutdown_hook(&on_shutdown_request);
  pc::set_crash_hook(&port_off_after_crash);
  end_program(run_readout());
}

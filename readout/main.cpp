// vantor: the digital readout.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>

#include "platform/lpt/ports.h"
#include "platform/os/command_line.h"
#include "platform/os/descriptors.h"
#include "platform/os/plain_text.h"
#include "platform/os/realtime.h"
#include "platform/os/shutdown.h"
#include "platform/pc/cpu.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/serve/qr.h"
#include "platform/screen/serve/serve.h"
#include "platform/screen/views.h"
#include "readout/acquire/line_capture.h"
#include "readout/display/kept_notice.h"
#include "readout/frame/startup.h"

namespace {

// Descriptors the program needs free once the server has its share: the
// terminal's (or the window's) and the files' (settings read and saved,
// vantor.state read and written, help, encsim's clients).
constexpr int kDescriptorsToRun = 10;

[[noreturn]] void end_program(int code) {
  pc::terminal_stop();
  pc::window_stop();
  pc::serve_stop();
  pc::realtime_end();
  pc::ports_stop();
  std::fflush(nullptr);
  // Past a lost display, the graphics libraries' exit handlers would wait
  // for ever on the broken connection's lock.
  if (pc::window_display_lost()) ::_exit(code);
  std::exit(code);
}

// A signal or Ctrl+C: the same shutdown as after "y" in the exit box; key
// waits answer at once from now on, and messages go to standard error.
void on_shutdown_request() {
  shut_down();
  end_program(0);
}

// Help, version and usage errors end the program before anything starts.
void answer_command_line(const pc::CommandLine& options) {
  using Action = pc::CommandLine::Action;
  switch (options.action) {
    case Action::run: break;
    // Output that was lost (a full disk, a closed descriptor) is a failure.
    case Action::help: std::exit(pc::write_stdout(pc::help_text(pc::run_folder(options.folder)), "vantor") ? 0 : 1);
    case Action::version: std::exit(pc::write_stdout(pc::version_text(), "vantor") ? 0 : 1);
    case Action::usage_error:
      std::fprintf(stderr, "vantor: %s\n%s", options.error.c_str(), pc::usage_text().c_str());
      std::exit(2);
  }
  // Before anything reads a file: settings, state and help are looked up
  // in the folder as they would be in the current directory.
  std::string why;
  if (!options.folder.empty() && !pc::enter_folder(options.folder, why)) {
    std::fprintf(stderr, "vantor: --folder: %s\n", why.c_str());
    std::exit(1);
  }
  // A capture that cannot be written is told before the screen starts; it
  // takes the lines once start-up has seated the samplers.
  if (!options.capture.empty() &&
      !capture_prepare(options.capture, options.capture_seconds, options.capture_mb << 20, why)) {
    std::fprintf(stderr, "vantor: --capture: %s\n", why.c_str());
    std::exit(1);
  }
}

// A thread or memory that cannot be had, anywhere in the main flow: the
// screen comes back, the reason is told, and the program ends with 1.
[[noreturn]] void out_of_resources(const char* what) {
  pc::terminal_stop();
  pc::window_stop();
  std::fprintf(stderr, "vantor: %s\n", what);
  end_program(1);
}

int run(const pc::CommandLine& options);

}  // namespace

int main(int argc, char** argv) {
  pc::keep_standard_descriptors();
  const pc::CommandLine options = pc::parse_command_line(argc, argv);
  answer_command_line(options);
  try {
    return run(options);
  } catch (const std::system_error&) {
    out_of_resources("a thread cannot be started (the process is at its limit of memory or threads)");
  } catch (const std::bad_alloc&) {
    out_of_resources("not enough memory");
  }
}

namespace {

// The touch keys' invitation on the screen as it stood at start (the
// terminal's, or the window's first page): the address with its secret and
// its QR code, until a key.
void invite_to_touch_keys() {
  const std::string url = pc::serve_keys_url();
  if (url.empty()) return;
  pc::out_text("\nTouch keys: open this address on the phone, or scan the code:\n");
  pc::out_text(url.c_str());
  pc::out_text("\n");
  // Where the operator looks for the address, not only on standard error.
  const std::string unreachable = pc::serve_keys_warning();
  if (!unreachable.empty()) {
    pc::out_text("Warning: ");
    pc::out_text(unreachable.c_str());
    pc::out_text("\n");
  }
  for (const std::string& line : pc::serve::qr_lines(url)) {
    pc::out_text(line.c_str());
    pc::out_text("\n");
  }
  pc::out_text("Press any key to continue...");
  pc::out_flush();
  pc::wait_key();
  pc::out_text("\n");
}

int run(const pc::CommandLine& options) {
  pc::set_delivery(pc::Delivery::thread);
  pc::ports_start();
  // The main flow is the polling sampler: where the process may, and where
  // the kernel does not throttle real-time threads, it runs under the
  // real-time scheduler; its memory is locked where permitted. The line
  // saying what it got joins the port notices. Threads started from here on
  // (the terminal or the window, the live view's server) keep the normal
  // priority; the interrupt thread, started with thread delivery, has its
  // own (and says so).
  pc::realtime_begin("vantor");
  std::fprintf(stderr, "vantor: interrupt thread: %s\n", pc::interrupt_thread_grant().c_str());
  // After the memory lock, which covers only what is mapped by then: the
  // server's thread stacks stay out of it.
  if (options.serve) {
    std::string error;
    if (!pc::serve_start({options.serve_address, options.serve_port, options.serve_keys}, error)) {
      std::fprintf(stderr, "vantor: live view: %s\n", error.c_str());
      pc::realtime_end();
      pc::ports_stop();
      return 1;
    }
    std::fputs(pc::serve_notice().c_str(), stderr);
  }
  // Short of them the terminal would take its description for an unknown
  // type, and a settings file that cannot be opened for a missing one.
  if (!pc::descriptors_free(kDescriptorsToRun)) {
    std::fprintf(stderr, "vantor: not enough descriptors are free for the screen and the files (open files are "
                         "limited to %ld: ulimit -n)\n", pc::open_file_limit());
    pc::serve_stop();
    pc::realtime_end();
    pc::ports_stop();
    return 1;
  }
  bool shown = options.window ? pc::window_start(options.fullscreen) : pc::terminal_start();
  if (!shown) {
    // The window has said why (the font, the display); the terminal has not.
    if (!options.window)
      std::fputs("vantor: the readout needs a terminal of at least 80x25 on standard input and output\n", stderr);
    pc::serve_stop();
    pc::realtime_end();
    pc::ports_stop();
    return 1;
  }
  kept_notice_title("vantor: " + pc::ports_summary(), [](const std::string& title) {
    pc::terminal_title(title);
    pc::window_title(title);
  });
  pc::set_shutdown_hook(&on_shutdown_request);
  // The window's first page holds the start-up notices: where a real port
  // stands simulated, they stay until a key, as on a terminal they stay on
  // its ordinary screen.
  if (options.window && pc::ports_refused()) {
    pc::out_text("\nPress any key to continue...");
    pc::out_flush();
    pc::wait_key();
    pc::out_text("\n");
  }
  invite_to_touch_keys();
  pc::set_crash_hook(&port_off_after_crash);
  end_program(run_readout());
}

}  // namespace

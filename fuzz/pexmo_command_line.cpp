// pexmo's command line: the input split at NUL bytes into up to four
// arguments, and what is left as the answers typed at its questions. The
// simulated port runs at memory speed so that a run is quick.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "platform/lpt/ports.h"
#include "platform/os/console.h"
#include "portspeed/command_line.h"

namespace {

bool start() {
  ::setenv("VANTOR_SIM_BUS_NS", "0", 1);
  pc::ports_start({.listen = false, .program = "pexmo"});
  pc::set_delivery(pc::Delivery::thread);
  pc::con_capture(true);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  (void)started;
  std::vector<std::string> words = {"pexmo"};
  size_t i = 0;
  while (i < size && words.size() < 5) {
    size_t end = i;
    while (end < size && data[end] != 0) ++end;
    words.emplace_back(reinterpret_cast<const char*>(data + i), end - i);
    i = end + 1;
  }
  std::string answers = i < size ? std::string(reinterpret_cast<const char*>(data + i), size - i) : "";
  answers = answers.substr(0, answers.find('\0'));
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  pc::con_set_input(answers.c_str());
  pc::con_clear_captured();
  int status = pexmo_main(static_cast<int>(words.size()), argv.data());
  fuzz::check(status == 0 || status == 1, "pexmo ends with 0 or 1");
  return 0;
}

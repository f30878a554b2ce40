#include "portspeed/command_line.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/os/console.h"
#include "platform/os/version.h"
#include "portspeed/boxes.h"
#include "portspeed/probes.h"
#include "portspeed/reports.h"

namespace {

RunResults run_results;

bool usual_address(unsigned long address) { return address == 0x3BC || address == 0x378 || address == 0x278; }

// The usage box, the long help and the table end without a line end, as
// a file of them should; at a terminal one is added so that the shell's
// prompt starts a line of its own below the frame.
void end_at_terminal() {
  if (pc::con_is_terminal()) pc::con_puts("\n");
  pc::con_flush();
}

}  // namespace

unsigned long read_port_address(const char* text) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 16);
  return end == text ? 0 : value;
}

char read_selector(const char* text) {
  if (*text == '/') text++;
  if (*text == '-') text++;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
  return (letter == 'R' || letter == 'T' || letter == 'C') ? letter : 0;
}

void compute_rates(RunResults& run) {
  static const int factor[kProbes] = {1000, 2000, 1000, 1000};  // a word is two bytes
  for (int probe = 0; probe < kProbes; probe++) {
    if (run.time[probe] > 0) {
      run.rate[probe] = static_cast<float>(static_cast<long double>(run.count) / run.time[probe] * factor[probe]);
    } else {
      run.rate[probe] = 0;
    }
    run.whole_rate[probe] = static_cast<int32_t>(run.rate[probe]);
  }
}

int pexmo_main(int argc, const char* const* argv) {
  // The options a Linux user tries first; every other form is as it was.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    show_usage();
    end_at_terminal();
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    pc::con_printf("pexmo (vantor %s)\n", pc::program_version());
    pc::con_flush();
    return 0;
  }
  if (argc > 1 && argv[1][0] == '?') {
    show_long_help();
    end_at_terminal();
    return 1;
  }
  if (argc < 3) {
    show_usage();
    end_at_terminal();
    return 1;
  }
  run_results = RunResults{};
  run_results.selector = read_selector(argv[2]);
  if (run_results.selector == 0) {
    show_usage();
    end_at_terminal();
    return 1;
  }
  // The whole value is compared, so an address beyond 16 bits is unusual
  // even when its low 16 bits name a usual port.
  unsigned long address = read_port_address(argv[1]);
  run_results.port = static_cast<uint16_t>(address);
  if (!usual_address(address) && !confirm_unusual_address(run_results.port)) {
    pc::con_flush();
    return 1;
  }
  show_banner();

  run_results.count = 1024;
  run_results.processor = detect_processor();
  if (run_results.processor == 0x86) run_results.count = 512;

  uint16_t count = static_cast<uint16_t>(run_results.count);
  run_results.time[probe_INSB] = static_cast<int16_t>(probe_insb(count, run_results.port));
  run_results.time[probe_INSW] = static_cast<int16_t>(probe_insw(count, run_results.port));
  run_results.time[probe_4BIT] = static_cast<int16_t>(probe_4bit(count, run_results.port));
  run_results.time[probe_8BIT] = static_cast<int16_t>(probe_8bit(count, run_results.port));
  compute_rates(run_results);

  switch (run_results.selector) {
    case 'R': report_raw(run_results); break;
    case 'C': report_chart(run_results); break;
    case 'T':
      report_table(run_results);
      end_at_terminal();
      break;
  }
  pc::con_flush();
  return 0;
}

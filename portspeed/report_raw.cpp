/*
 * Prints one run as plain text, a line per probe with its byte or word count, time and rate.
 */
#include "platform/os/console.h"
#include "portspeed/boxes.h"
#include "portspeed/reports.h"

void report_raw(const RunResults& run) {
  static const char* const first_pieces[kProbes] = {
      "     INSB Test, %4d Bytes...",
      "     INSW Test, %4d Words...",
      " Raw 4BIT Test, %4d Bytes...",
      " Raw 8BIT Test, %4d Bytes...",
  };
  box_border(box::bottom_left, box::bottom_right);
  pc::con_printf("\nRaw Parallel Port IO Performance Test Results\n");
  // The hex value follows a literal 80, so 0x386 prints as 80386 and 0x86 as 8086.
  pc::con_printf("80%X processor, testing Port %X\n\n", run.processor, run.port);
  for (int probe = 0; probe < kProbes; probe++) {
    pc::con_printf(first_pieces[probe], run.count);
    pc::con_printf(", %d microseconds", run.time[probe]);
    pc::con_printf(", %d Kbytes / Second\n", run.whole_rate[probe]);
  }
}

// pexmo: how fast this PC reads a parallel port, in four transfer styles.
#include "platform/lpt/ports.h"
#include "platform/os/console.h"
#include "platform/os/descriptors.h"
#include "platform/pc/cpu.h"
#include "portspeed/command_line.h"

int main(int argc, char** argv) {
  pc::keep_standard_descriptors();
  pc::ports_start({.listen = false, .program = "pexmo"});
  // The default timer handler must serve IRQ 0 as the probes run.
  pc::set_delivery(pc::Delivery::thread);
  int status = pexmo_main(argc, argv);
  pc::ports_stop();
  // The report is the program's product: one that did not reach its file
  // is a failure, whatever the run found.
  if (!pc::con_finish("pexmo") && status == 0) status = 1;
  return status;
}

// pexmo: how fast this PC reads a parallel port, in four transfer styles.
#include "platform/cpu.h"
#include "platform/ports.h"
#include "portspeed/command_line.h"

int main(int argc, char** argv) {
  pc::ports_start({.listen = false, .program = "pexmo"});
  // The default timer handler must serve IRQ 0 as the probes run.
  pc::set_delivery(pc::Delivery::thread);
  int status = pexmo_main(argc, argv);
  pc::ports_stop();
  return status;
}

// encsim: drives the parallel port of a running vantor or pexmo.
#include "platform/os/descriptors.h"
#include "tools/encsim/command_line.h"

int main(int argc, char** argv) {
  // Else the connection's socket could become a closed standard output.
  pc::keep_standard_descriptors();
  return encsim_main(argc, argv);
}

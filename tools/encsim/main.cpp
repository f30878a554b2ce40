// encsim: drives the parallel port of a running vantor or pexmo.
#include "tools/encsim/command_line.h"

int main(int argc, char** argv) { return encsim_main(argc, argv); }

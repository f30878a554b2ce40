#include "platform/lpt/encsim_server.h"

int main(int argc, char** argv) { return pc::encsim_main(argc, argv); }

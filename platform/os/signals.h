// Installing a signal handler, keeping the action it replaces so that it
// can be put back. Shared by the terminal and the window.
#pragma once
#include <signal.h>

namespace pc {

void install_handler(int sig, void (*handler)(int), int flags, struct sigaction* old);

}  // namespace pc

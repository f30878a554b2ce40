// Signal handler installation.
#include "platform/os/signals.h"

#include <cstring>

namespace pc {

void install_handler(int sig, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  // The empty mask blocks no further signals while the handler runs; `sig` itself stays blocked
  // unless `flags` holds SA_NODEFER.
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, old);
}

}  // namespace pc

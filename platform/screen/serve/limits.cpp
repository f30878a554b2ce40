/*
 * Scales the server's limits down to the descriptors the process can still open, or hands them
 * back unchanged when enough are left.
 */
#include "platform/screen/serve/limits.h"

#include <algorithm>

namespace pc::serve {

Limits fit_open_files(const Limits& wanted, long open_file_limit, int open_now) {
  if (open_file_limit < 0) return wanted;
  const long spare = open_file_limit - std::max(open_now, 0) - kProgramDescriptors - kServerDescriptors;
  if (spare >= static_cast<long>(wanted.connections)) return wanted;
  Limits fit = wanted;
  if (spare < static_cast<long>(kFewestConnections)) {
    fit.connections = 0;
    return fit;
  }
  // With a limit of 100 and 10 open, spare is 71: 40 per address becomes 40 * 71 / 128 = 22, the
  // reserve 8, the viewers 71 / 4 = 17.
  const auto cap = static_cast<unsigned>(spare);
  auto share = [&](unsigned of) { return static_cast<unsigned>(static_cast<unsigned long>(of) * cap / wanted.connections); };
  fit.connections = cap;
  fit.connections_per_address = std::max(2u, share(wanted.connections_per_address));
  fit.reserve = share(wanted.reserve);
  fit.max_viewers = std::clamp(static_cast<int>(cap / 4), 1, wanted.max_viewers);
  fit.max_viewers_per_address = std::clamp(fit.max_viewers / 4, 1, wanted.max_viewers_per_address);
  return fit;
}

}  // namespace pc::serve

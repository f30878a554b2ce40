// What the live view's server allows: viewers, connections, and how long a
// peer may take. The figures are for a shop's network, where one machine
// (a tablet, a phone, or something hostile) must never shut out the others.
#pragma once
#include <chrono>
#include <cstddef>

namespace pc::serve {

struct Limits {
  // Event streams in all, and from one address: a fair share, so that one
  // machine cannot take every slot.
  int max_viewers = 32;
  int max_viewers_per_address = 8;
  size_t queue_bytes = 256 * 1024;  // about 30 whole frames
  std::chrono::milliseconds frame_interval{33};  // about 30 updates a second
  std::chrono::milliseconds keep_alive{15000};
  // A stream whose socket has taken nothing for this long (the peer reads
  // nothing, so that even keep-alives stay in the socket) is dropped.
  std::chrono::milliseconds drain_bound{30000};

  // Connections in all (before the open-file limit is applied), and from
  // one address; the last `reserve` slots only take an address that holds
  // none, so that a few busy addresses cannot fill the table.
  unsigned connections = 128;
  unsigned connections_per_address = 40;  // a page's viewers and a few loads
  unsigned reserve = 16;
  // A request head must arrive whole this soon after the connection opens
  // (or after the answer before it), whatever trickles in meanwhile.
  std::chrono::milliseconds head_time{10000};
};

// Descriptors kept back from the server: the program's own files and
// channels (a state write takes two, a settings save three, the help file
// one, each encsim client one, with some to spare), and the server's
// beyond its connections (the library's epoll and wake-up, and a
// connection accepted only to be refused).
inline constexpr int kProgramDescriptors = 16;
inline constexpr int kServerDescriptors = 3;
// Fewer connections than this is no live view.
inline constexpr unsigned kFewestConnections = 8;

// `wanted` made to fit the open-file limit (-1: none) when `open_now`
// descriptors are open, the listening socket among them: the connections
// take what is left after the reserves, and the viewers, the shares per
// address and the reserved slots shrink with them. `connections` 0: too
// few descriptors are left to serve at all.
Limits fit_open_files(const Limits& wanted, long open_file_limit, int open_now);

}  // namespace pc::serve

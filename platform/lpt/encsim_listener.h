// The program's side of encsim: a listener per port that answers the
// protocol (encsim_protocol.h) for one device.
#pragma once
#include <memory>
#include <string>

namespace pc {

class LptDevice;

namespace encsim {

// Answers encsim for one device until destroyed; destruction stops every
// thread and removes the socket.
class Listener {
 public:
  ~Listener();
  const std::string& path() const;
  struct Impl;
  std::unique_ptr<Impl> impl;
};
// nullptr with `why` when the port must run without a socket (another
// program answers at that address, or the directory is not safe).
std::unique_ptr<Listener> listen(LptDevice& device, std::string& why);

}  // namespace encsim
}  // namespace pc

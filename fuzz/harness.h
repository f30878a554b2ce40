// Shared by the fuzz targets: the platform as the screen tests have it (a
// cell buffer without a terminal, interrupts delivered step by step, a key
// queue that throws OutOfKeys instead of blocking when it runs dry), in a
// private working directory of its own.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/pc/cpu.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace fuzz {

struct OutOfKeys {};
inline void out_of_keys() { throw OutOfKeys{}; }

// The current directory is a fresh one under /tmp (made once per process)
// while this lives, and the one it was after: the fuzzer itself goes on
// reading and writing paths relative to where it was started.
class InPrivateDirectory {
 public:
  InPrivateDirectory() {
    static const int private_dir = make();
    origin_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (origin_ < 0 || ::fchdir(private_dir) != 0) std::abort();
  }
  ~InPrivateDirectory() {
    if (::fchdir(origin_) != 0) std::abort();
    ::close(origin_);
  }
  InPrivateDirectory(const InPrivateDirectory&) = delete;
  InPrivateDirectory& operator=(const InPrivateDirectory&) = delete;

 private:
  static int make() {
    char dir[] = "/tmp/vantor-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    return ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  int origin_ = -1;
};

inline void reset_platform() {
  pc::set_delivery(pc::Delivery::step);
  pc::screen_reset();
  pc::keyboard_clear();
  pc::set_empty_queue_handler(out_of_keys);
}

inline void write_file(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline std::string read_file(const char* name) {
  std::string out;
  std::FILE* f = std::fopen(name, "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A fault the sanitizers cannot see: the fuzzer reports it as a crash.
inline void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "property failed: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz

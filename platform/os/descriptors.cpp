/*
 * Fills closed descriptors among 0-2 and tells how much room is left for more, asking the kernel
 * on each call, so an answer holds only for that moment.
 */
#include "platform/os/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace pc {

void keep_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, since those below it are open.
    int got = ::open("/dev/null", O_RDONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

long open_file_limit() {
  rlimit limit{};
  // A failed query gives the same -1 as no limit.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  return static_cast<long>(limit.rlim_cur);
}

int descriptors_open() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') ++count;
  ::closedir(dir);
  // With only 0, 1 and 2 open, opendir adds a fourth entry: count is 4, the answer 3.
  return count - 1;  // the listing's own
}

bool descriptors_free(int count) {
  std::vector<int> taken;
  bool free = true;
  for (int i = 0; i < count && free; ++i) {
    // Duplicating descriptor 0 uses up a slot without opening a file; the minimum of 3 leaves a
    // closed 1 or 2 unfilled.
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    // Descriptor 0 closed (keep_standard_descriptors not called): any file.
    const int got = fd >= 0 || errno != EBADF ? fd : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (got < 0) free = false;
    else taken.push_back(got);
  }
  // Reached after a failure too, so a partial take is also given back.
  for (int fd : taken) ::close(fd);
  return free;
}

}  // namespace pc

// Standard descriptors that are closed at start get /dev/null, read-only.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/os/descriptors.h"

namespace {

// In a child, since the test program's own descriptors must stay: closes
// the descriptors in `closed` (a bit each for 0-2), guards, and answers a
// bit mask of what went wrong.
int run_child(int closed) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 0; fd <= 2; ++fd)
      if (closed & (1 << fd)) ::close(fd);
    pc::keep_standard_descriptors();
    int faults = 0;
    struct stat null_st, st;
    ::stat("/dev/null", &null_st);
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fstat(fd, &st) != 0) faults |= 1;
      if (closed & (1 << fd)) {
        if (st.st_rdev != null_st.st_rdev) faults |= 2;
        if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY) faults |= 4;
        errno = 0;
        if (fd != 0 && (::write(fd, "x", 1) != -1 || errno != EBADF)) faults |= 8;
      }
    }
    // The next file opened is no standard descriptor.
    int next = ::open("/dev/null", O_RDONLY);
    if (next < 3) faults |= 16;
    ::_exit(faults);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

TEST(Descriptors, ClosedStandardDescriptorsBecomeReadOnlyNull) {
  for (int closed : {0, 1, 2, 4, 3, 5, 6, 7}) EXPECT_EQ(run_child(closed), 0) << "closed mask " << closed;
}

}  // namespace

// The system calls behind SafeReplace, reached through a table so that tests
// can put a fault anywhere in the sequence (a disk that fills after some
// bytes, a failing sync or rename) and check that the old file survives.
// Each entry behaves as the call of that name: -1 and errno on failure.
#pragma once
#include <cstddef>

namespace pc {

struct FileSyscalls {
  int (*open)(const char* path, int flags, unsigned mode);
  long (*write)(int fd, const void* data, size_t length);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, unsigned mode);
  int (*fchown)(int fd, unsigned owner, unsigned group);
  int (*ftruncate)(int fd, long long length);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*close)(int fd);
};

// The table in use; tests replace entries and call restore_file_syscalls().
FileSyscalls& file_syscalls();
// The real calls, for a replacement that fails only sometimes.
const FileSyscalls& real_file_syscalls();
void restore_file_syscalls();

}  // namespace pc

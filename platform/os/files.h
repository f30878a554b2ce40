// platform/os/: the Linux process. Files and their system-call table,
// descriptors, signals, the shutdown and crash hooks with the input word
// that carries the shutdown bits, idle wake-ups, real-time scheduling and
// memory lock, start-up notices, data-file look-up, version, the command
// line, the code page table, and the port speed test's standard output.
// The bottom of the platform: includes no other platform folder.
//
// Files in the current directory. A name with no exact match opens a file
// whose name matches case-insensitively.
#pragma once
#include <cstdio>
#include <string>

namespace pc {

// The name to use for `name` in the current directory: the exact name when it
// exists, else the first case-insensitive match, else `name` itself.
std::string resolve_name(const char* name);
// Open for reading; never creates. nullptr when it cannot be opened, with
// errno saying why (EISDIR for a directory, EINVAL for another kind of file).
std::FILE* open_read(const char* name);
// Open for writing, creating or replacing. nullptr on failure.
std::FILE* open_write(const char* name);

// Replacing a file so that a failure at any moment leaves the old one whole:
// the new contents go to a temporary file beside it, which is flushed to disk
// and renamed over the old name (as resolved; a symbolic link is followed to
// the file it names) in one step. The new file keeps the old one's mode and
// owner.
//
// A file that the real user may not write is never touched: file() is then
// nullptr. Where the replacement cannot be made as described (the directory
// may not be written, the owner cannot be kept, the file has other hard
// links) the file is written in place instead, as a plain write would: over
// the old contents without truncating first, then cut to the new length and
// synced, so that a disk that fills keeps as much of the old file as it can.
class SafeReplace {
 public:
  explicit SafeReplace(const char* name);
  ~SafeReplace();  // removes the temporary file unless committed
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;
  std::FILE* file() { return file_; }  // nullptr when the file may not be written
  bool commit();  // flush, sync, rename (or cut to length); false on any failure
  bool in_place() const { return in_place_; }
  // Why the file may not be written, or why the write failed (an errno
  // value); 0 while nothing failed.
  int error() const { return error_; }

  // Where the stream's bytes go: the descriptor and the count written.
  struct Sink {
    int fd = -1;
    long long written = 0;
  };

 private:
  // The file being replaced, as found: whether it exists, its mode and owner.
  struct Old {
    bool exists = false;
    unsigned mode = 0, owner = 0, group = 0;
  };
  bool open_temporary(const Old& old);
  bool open_in_place();
  bool open_stream();
  std::string target_, temp_;
  std::FILE* file_ = nullptr;
  Sink sink_;
  bool committed_ = false;
  bool in_place_ = false;
  int error_ = 0;
  bool failed(bool done);  // false keeps the first failure's errno
};

// Removes the temporary files that a replacement of `name` left when its
// process was killed (those of processes still running stay).
void remove_stale_replacements(const char* name);

}  // namespace pc

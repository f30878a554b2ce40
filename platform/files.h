// Files in the current directory. A name with no exact match opens a file
// whose name matches case-insensitively.
#pragma once
#include <cstdio>
#include <string>

namespace pc {

// The name to use for `name` in the current directory: the exact name when it
// exists, else the first case-insensitive match, else `name` itself.
std::string resolve_name(const char* name);
// Open for reading; never creates. nullptr when it cannot be opened.
std::FILE* open_read(const char* name);
// Open for writing, creating or replacing. nullptr on failure.
std::FILE* open_write(const char* name);

// Replacing a file so that a failure at any moment leaves the old one whole:
// the new contents go to a temporary file beside it, which is flushed to disk
// and renamed over the old name (as resolved) in one step.
class SafeReplace {
 public:
  explicit SafeReplace(const char* name);
  ~SafeReplace();  // removes the temporary file unless committed
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;
  std::FILE* file() { return file_; }  // nullptr when it could not be created
  bool commit();  // flush, sync, rename; false on any failure

 private:
  std::string target_, temp_;
  std::FILE* file_ = nullptr;
  int fd_ = -1;  // the temporary file's descriptor, for the sync
  bool committed_ = false;
};

}  // namespace pc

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
// Open for reading; never creates. nullptr (and errno: EISDIR for a
// directory, EINVAL for another kind of file that is not a regular one) when
// it cannot be opened. A symbolic link is followed as SafeReplace follows it.
std::FILE* open_read(const char* name);
// Open for writing, creating or replacing. nullptr (and errno) on failure.
std::FILE* open_write(const char* name);

// Replacing a file so that a failure at any moment leaves the old one whole:
// the new contents go to a temporary file beside it, which is flushed to disk
// and renamed over the old name (as resolved; a symbolic link is followed to
// the file it names) in one step. The new file keeps the old one's mode and
// owner.
//
// Every settings file of the programs is read with open_read() and written
// through this class, so that they all keep the same rules:
// - A link in a folder that everyone may write and that has the sticky bit
//   (/tmp) is followed only when it belongs to the folder's owner or to the
//   user running the program (another user may have planted it); otherwise
//   nothing is read or written, and error() is EACCES.
// - A file with no write bit for anyone is never touched, whoever runs the
//   program (root too); nor is a file that the real user may not write.
//   file() is then nullptr.
// - Where the replacement cannot be made as described (the directory may not
//   be written, the owner cannot be kept, the file has other hard links) the
//   file is written in place instead, as a plain write would: over the old
//   contents without truncating first, then cut to the new length and
//   synced, so that a disk that fills keeps as much of the old file as it
//   can.
class SafeReplace {
 public:
  explicit SafeReplace(const char* name);
  ~SafeReplace();  // removes the temporary file unless committed
  SafeReplace(const SafeReplace&) = delete;
  SafeReplace& operator=(const SafeReplace&) = delete;
  std::FILE* file() { return file_; }  // nullptr when the file may not be written
  bool commit();  // flush, sync, rename (or cut to length); false on any failure
  bool in_place() const { return in_place_; }
  // Why file() is nullptr or commit() failed: an errno value (0 when neither).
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
};

// Appends `text` to the log file `name` under the rules of SafeReplace (a
// link followed only where it may be, a file with no write bit for anyone,
// or one the real user may not write, left untouched, only a regular file
// written), creating it (0644 less the umask) when missing; the text is on
// the disk when it answers. When the file would grow past `limit` bytes,
// its contents first become `old_name` (a SafeReplace: that file's mode,
// owner and links kept, the generation before it gone), and the file is
// then emptied (its own mode, owner and links kept) and appended to. A
// crash between the two writes the old lines twice, never loses one.
// Answers 0 or the errno of the first failure; a failed move to `old_name`
// still appends (the file then grows past the limit).
int append_file(const char* name, const std::string& text, long long limit, const char* old_name);

// Removes the temporary files that a replacement of `name` left when its
// process was killed (those of processes still running stay).
void remove_stale_replacements(const char* name);

}  // namespace pc

// Files in the current directory, with the case-insensitive name match of the
// PC's file system, and the replacement of a file in one step.
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files_syscalls.h"

namespace pc {
namespace {

int real_open(const char* path, int flags, unsigned mode) {
  int fd;
  do fd = ::open(path, flags, static_cast<mode_t>(mode));
  while (fd < 0 && errno == EINTR);
  return fd;
}
long real_write(int fd, const void* data, size_t length) { return ::write(fd, data, length); }
int real_fsync(int fd) { return ::fsync(fd); }
int real_fchmod(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)); }
int real_rename(const char* from, const char* to) { return ::rename(from, to); }
int real_unlink(const char* path) { return ::unlink(path); }
int real_close(int fd) { return ::close(fd); }

constexpr FileSyscalls kReal{real_open, real_write, real_fsync, real_fchmod, real_rename, real_unlink, real_close};
FileSyscalls g_sys = kReal;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// "dir/name" -> ("dir/", "name"); "name" -> ("", "name").
void split(const std::string& path, std::string& dir, std::string& base) {
  size_t slash = path.rfind('/');
  dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  base = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The stream of the temporary file: every write goes through the table.
ssize_t cookie_write(void* cookie, const char* data, size_t length) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  size_t done = 0;
  while (done < length) {
    long n = g_sys.write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a short count marks the stream as failed
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int cookie_close(void* cookie) { return g_sys.close(static_cast<int>(reinterpret_cast<intptr_t>(cookie))); }

std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  unsigned long long seed = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<unsigned long long>(::getpid()) << 32;
  seed += 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out.push_back(kDigits[seed % 36]);
    seed /= 36;
  }
  return out;
}

void sync_directory(const std::string& dir) {
  int fd = g_sys.open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return;
  g_sys.fsync(fd);
  g_sys.close(fd);
}

}  // namespace

FileSyscalls& file_syscalls() { return g_sys; }
const FileSyscalls& real_file_syscalls() { return kReal; }
void restore_file_syscalls() { g_sys = kReal; }

std::string resolve_name(const char* name) {
  if (!name || !*name) return name ? name : "";
  std::string path = name;
  if (exists(path)) return path;
  std::string dir, base;
  split(path, dir, base);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return path;
  // Of several matches (NAME, Name) take the first in byte order, so that the
  // choice does not depend on the directory's order.
  std::vector<std::string> matches;
  while (dirent* entry = ::readdir(d))
    if (same_ignoring_case(entry->d_name, base.c_str())) matches.emplace_back(entry->d_name);
  ::closedir(d);
  if (matches.empty()) return path;
  return dir + *std::min_element(matches.begin(), matches.end());
}

// Only a regular file opens: a directory or a device of the same name does
// not (and a FIFO does not block the open).
std::FILE* open_read(const char* name) {
  if (!name) return nullptr;
  std::string path = resolve_name(name);
  int fd = real_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "r");
  if (!file) ::close(fd);
  return file;
}

std::FILE* open_write(const char* name) {
  if (!name) return nullptr;
  return std::fopen(resolve_name(name).c_str(), "we");
}

SafeReplace::SafeReplace(const char* name) {
  if (!name || !*name) return;
  target_ = resolve_name(name);
  // A symbolic link stays one: the file it names is replaced.
  struct stat st;
  if (::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(target_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  bool replacing = ::stat(target_.c_str(), &st) == 0;
  if (replacing && !S_ISREG(st.st_mode)) return;
  std::string dir, base;
  split(target_, dir, base);
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temp_ = dir + "." + base + ".tmp" + temp_suffix();
    // A new file gets 0644 less the umask; a replaced one keeps its mode.
    fd_ = g_sys.open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0644);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    temp_.clear();
    return;
  }
  if (replacing) g_sys.fchmod(fd_, st.st_mode & 07777);
  cookie_io_functions_t io{};
  io.write = cookie_write;
  io.close = cookie_close;
  file_ = ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd_)), "w", io);
  if (!file_) {
    g_sys.close(fd_);
    fd_ = -1;
    g_sys.unlink(temp_.c_str());
    temp_.clear();
  }
}

SafeReplace::~SafeReplace() {
  if (file_) std::fclose(file_);
  if (!committed_ && !temp_.empty()) g_sys.unlink(temp_.c_str());
}

// The old file is replaced only once the new contents are on the disk. A
// failed sync of the directory afterwards does not undo the replacement, so
// it is not reported.
bool SafeReplace::commit() {
  if (!file_ || committed_) return false;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = ok && g_sys.fsync(fd_) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  fd_ = -1;
  ok = ok && g_sys.rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    g_sys.unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  committed_ = true;
  std::string dir, base;
  split(target_, dir, base);
  sync_directory(dir);
  return true;
}

}  // namespace pc

// Files in the current directory, with the case-insensitive name match of the
// PC's file system, and the replacement of a file in one step.
#include "platform/os/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/os/files_syscalls.h"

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
int real_fchown(int fd, unsigned owner, unsigned group) {
  return ::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group));
}
int real_ftruncate(int fd, long long length) { return ::ftruncate(fd, static_cast<off_t>(length)); }
int real_rename(const char* from, const char* to) { return ::rename(from, to); }
int real_unlink(const char* path) { return ::unlink(path); }
int real_close(int fd) { return ::close(fd); }

constexpr FileSyscalls kReal{real_open,   real_write,  real_fsync, real_fchmod, real_fchown,
                             real_ftruncate, real_rename, real_unlink, real_close};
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

// The stream of the new contents: every write goes through the table.
ssize_t cookie_write(void* cookie, const char* data, size_t length) {
  auto* sink = static_cast<SafeReplace::Sink*>(cookie);
  size_t done = 0;
  while (done < length) {
    long n = g_sys.write(sink->fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a short count marks the stream as failed
    done += static_cast<size_t>(n);
  }
  sink->written += static_cast<long long>(done);
  return static_cast<ssize_t>(done);
}

int cookie_close(void* cookie) { return g_sys.close(static_cast<SafeReplace::Sink*>(cookie)->fd); }

// The temporary files of `base` are ".<base>.tmp<pid>.<six letters>": the
// process id tells, after a kill, whose file it was.
std::string temp_prefix(const std::string& base) { return "." + base + ".tmp"; }

std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  unsigned long long seed = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<unsigned long long>(::getpid()) << 32;
  seed += 0x9E3779B97F4A7C15ull * (counter.fetch_add(1) + 1);
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out = std::to_string(::getpid()) + ".";
  for (int i = 0; i < 6; ++i) {
    out.push_back(kDigits[seed % 36]);
    seed /= 36;
  }
  return out;
}

// In a folder that everyone may write and that has the sticky bit (/tmp,
// a shared workshop folder), any user can plant a link under the name the
// program is about to open and aim it at a file of the running user's. Such a
// link is followed only when it belongs to the folder's owner or to the user
// running the program: the rule the kernel's protected_symlinks applies to
// the links it follows itself, which cannot help here since the links are
// resolved by hand (and the setting may be off).
bool may_follow(const std::string& link, uid_t link_owner) {
  std::string dir, base;
  split(link, dir, base);
  struct stat folder;
  if (::stat(dir.empty() ? "." : dir.c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link_owner == folder.st_uid || link_owner == ::geteuid();
}

// The file a name finally stands for: symbolic links followed (a dangling
// one to the file it would name), at most 40 deep as the kernel allows.
// False, with errno, for a link that may not be followed (EACCES) or a chain
// too long (ELOOP).
bool follow_links(std::string& path) {
  for (int depth = 0;; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (depth == 40) {
      errno = ELOOP;
      return false;
    }
    if (!may_follow(path, st.st_uid)) {
      errno = EACCES;
      return false;
    }
    char buf[4096];
    ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) {
      if (n == 0) errno = ENOENT;
      return false;
    }
    std::string link(buf, static_cast<size_t>(n));
    std::string dir, base;
    split(path, dir, base);
    path = link[0] == '/' ? link : dir + link;
  }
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
  if (!follow_links(path)) return nullptr;
  // Not through a link put there since it was looked at.
  int fd = real_open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  int why = 0;
  if (::fstat(fd, &st) != 0) why = errno;
  else if (!S_ISREG(st.st_mode)) why = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (why != 0) {
    ::close(fd);
    errno = why;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "r");
  if (!file) ::close(fd);
  return file;
}

std::FILE* open_write(const char* name) {
  if (!name) return nullptr;
  std::string path = resolve_name(name);
  if (!follow_links(path)) return nullptr;
  int fd = real_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "w");
  if (!file) ::close(fd);
  return file;
}

SafeReplace::SafeReplace(const char* name) {
  if (!name || !*name) {
    error_ = ENOENT;
    return;
  }
  target_ = resolve_name(name);
  if (!follow_links(target_)) {
    error_ = errno;
    return;
  }
  struct stat st;
  Old old;
  if (::lstat(target_.c_str(), &st) == 0) {
    // Only a regular file that the real user may write is replaced. One with
    // no write bit for anyone was made read-only on purpose: it is kept
    // also from root, for whom access() always answers yes.
    if (!S_ISREG(st.st_mode)) {
      error_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
      return;
    }
    if ((st.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0) {
      error_ = EACCES;
      return;
    }
    old = {true, static_cast<unsigned>(st.st_mode & 07777), static_cast<unsigned>(st.st_uid),
           static_cast<unsigned>(st.st_gid)};
  }
  // A rename would part a file from its other names: those are written in place.
  bool renaming = !old.exists || st.st_nlink == 1;
  errno = 0;
  if (!(renaming && open_temporary(old)) && !open_in_place()) {
    error_ = errno ? errno : EIO;
    return;
  }
  if (!open_stream()) {
    error_ = errno ? errno : ENOMEM;
    g_sys.close(sink_.fd);
    sink_.fd = -1;
    if (!temp_.empty()) g_sys.unlink(temp_.c_str());
    temp_.clear();
  }
}

bool SafeReplace::open_temporary(const Old& old) {
  std::string dir, base;
  split(target_, dir, base);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_ = dir + temp_prefix(base) + temp_suffix();
    // A new file gets 0644 less the umask; a replaced one keeps its mode.
    fd = g_sys.open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, old.exists ? 0600 : 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool kept = fd >= 0;
  if (kept && old.exists) {
    kept = g_sys.fchmod(fd, old.mode) == 0;
    // Another owner can be kept only with the privilege to give files away.
    bool same_owner = old.owner == ::geteuid() && old.group == ::getegid();
    kept = kept && (same_owner || g_sys.fchown(fd, old.owner, old.group) == 0);
    // A set-user-id or set-group-id bit is dropped by the owner change.
    if (kept && !same_owner) kept = g_sys.fchmod(fd, old.mode) == 0;
  }
  if (!kept) {
    if (fd >= 0) {
      g_sys.close(fd);
      g_sys.unlink(temp_.c_str());
    }
    temp_.clear();
    return false;
  }
  sink_.fd = fd;
  return true;
}

bool SafeReplace::open_in_place() {
  // Not through a link put there since the name was followed.
  sink_.fd = g_sys.open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  in_place_ = sink_.fd >= 0;
  return in_place_;
}

bool SafeReplace::open_stream() {
  cookie_io_functions_t io{};
  io.write = cookie_write;
  io.close = cookie_close;
  file_ = ::fopencookie(&sink_, "w", io);
  return file_ != nullptr;
}

SafeReplace::~SafeReplace() {
  if (file_) std::fclose(file_);
  if (!committed_ && !temp_.empty()) g_sys.unlink(temp_.c_str());
}

// The old file is replaced only once the new contents are on the disk. A
// failed sync of the directory afterwards does not undo the replacement, so
// it is not reported. Written in place, the file is cut to its new length
// only once every byte of it was written.
bool SafeReplace::commit() {
  if (!file_ || committed_) return false;
  errno = 0;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (in_place_) ok = ok && g_sys.ftruncate(sink_.fd, sink_.written) == 0;
  ok = ok && g_sys.fsync(sink_.fd) == 0;
  int failure = ok ? 0 : errno ? errno : EIO;
  errno = 0;
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    failure = errno ? errno : EIO;
  }
  file_ = nullptr;
  sink_.fd = -1;
  if (ok && !in_place_ && g_sys.rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (!ok) {
    error_ = failure;
    if (!temp_.empty()) g_sys.unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  committed_ = true;
  if (!in_place_) {
    std::string dir, base;
    split(target_, dir, base);
    sync_directory(dir);
  }
  return true;
}

namespace {

// The whole of a regular file, for its move to the old generation.
bool read_whole(const std::string& path, std::string& out) {
  std::FILE* file = open_read(path.c_str());
  if (!file) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) errno = EIO;
  return ok;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    long n = g_sys.write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The file's contents to `old_name`, whole or not at all.
int keep_old_generation(const std::string& path, const char* old_name) {
  std::string contents;
  if (!read_whole(path, contents)) return errno ? errno : EIO;
  SafeReplace old(old_name);
  bool written = old.file() != nullptr &&
                 std::fwrite(contents.data(), 1, contents.size(), old.file()) == contents.size();
  if (written) written = old.commit();
  return written ? 0 : old.error() ? old.error() : EIO;
}

}  // namespace

int append_file(const char* name, const std::string& text, long long limit, const char* old_name) {
  if (!name || !*name) return ENOENT;
  std::string path = resolve_name(name);
  if (!follow_links(path)) return errno;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return EACCES;
  }
  // Not through a link put there since the name was followed.
  const int fd = g_sys.open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    g_sys.close(fd);
    return EINVAL;
  }
  int failure = 0;
  if (st.st_size > 0 && st.st_size + static_cast<long long>(text.size()) > limit) {
    failure = keep_old_generation(path, old_name);
    // Emptied only once the old lines are safe elsewhere.
    if (failure == 0 && g_sys.ftruncate(fd, 0) != 0) failure = errno;
  }
  errno = 0;
  if ((!write_all(fd, text) || g_sys.fsync(fd) != 0) && failure == 0) failure = errno ? errno : EIO;
  if (g_sys.close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

void remove_stale_replacements(const char* name) {
  if (!name || !*name) return;
  // Never in a folder that a link of another user's points to.
  std::string path = resolve_name(name);
  if (!follow_links(path)) return;
  std::string dir, base;
  split(path, dir, base);
  const std::string prefix = temp_prefix(base);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(d)) {
    std::string n = entry->d_name;
    if (n.size() <= prefix.size() || !same_ignoring_case(n.substr(0, prefix.size()).c_str(), prefix.c_str()))
      continue;
    char* end = nullptr;
    long pid = std::strtol(n.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '.') continue;
    // Still running (EPERM: under another user): its save may be under way.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    stale.push_back(dir + n);
  }
  ::closedir(d);
  for (const std::string& file : stale) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) g_sys.unlink(file.c_str());
  }
}

}  // namespace pc

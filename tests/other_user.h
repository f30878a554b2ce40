// Running a piece of a test as a user without privileges, for the checks
// that permissions decide: run as root (as CI runs), the piece runs in a
// child process switched to `nobody`; run as anyone else, it runs in place,
// since permissions already hold for that user.
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace test_user {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

inline bool privileged() { return ::geteuid() == 0; }
// The user the piece runs as, for files it should own.
inline uid_t uid() { return privileged() ? kNobody : ::geteuid(); }
inline gid_t gid() { return privileged() ? kNogroup : ::getegid(); }

// Runs `body` (answering "" when every check held, else what failed) as
// the unprivileged user; answers its text.
template <class Body>
std::string run(Body body) {
  if (!privileged()) return body();
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string out = ::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0
                          ? body()
                          : std::string("cannot switch to nobody");
    ssize_t r = ::write(pipe_fds[1], out.data(), out.size());
    (void)r;
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return "the child did not finish: " + out;
  return out;
}

}  // namespace test_user

/*
 * Sends text to standard output through stdio, and turns a short write, failed flush or left-over
 * stream error into one message and a false result.
 */
#include "platform/os/plain_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pc {
namespace {

bool report(const char* program, int error) {
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(error ? error : EIO));
  std::fflush(stderr);
  std::clearerr(stdout);  // reported once
  return false;
}

}  // namespace

bool write_stdout(const std::string& text, const char* program) {
  // Cleared so that a stale errno is not given as the reason.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return report(program, errno);
  return finish_stdout(program);
}

bool finish_stdout(const char* program) {
  errno = 0;
  if (std::fflush(stdout) != 0) return report(program, errno);
  // A write that failed earlier, its reason gone with it.
  if (std::ferror(stdout)) return report(program, EIO);
  return true;
}

std::string printable(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c < 0x20 || c > 0x7E) c = '?';
  return out;
}

}  // namespace pc

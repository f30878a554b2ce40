// Standard output of the port speed test, and its one key read.
//
// The program writes CP437 bytes. With a UTF-8 locale each byte becomes its
// glyph's UTF-8 form, except the codes that the PC's console acted on rather
// than drew (bell, backspace, tab, line feed, carriage return), which pass as
// they are; the pointer 0x10 thus prints as U+25BA and an ESC byte can never
// start an escape sequence. Without UTF-8 the bytes pass unchanged.
#include "platform/os/console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/os/cp437.h"

namespace pc {
namespace {

enum class Charset { unknown, utf8, raw };

std::mutex g_mutex;
Charset g_charset = Charset::unknown;
bool g_capture = false;
std::string g_captured;
bool g_scripted = false;
std::string g_input;
size_t g_input_pos = 0;
int g_write_error = 0;  // errno of the first failed write or flush of stdout
int g_terminal = -1;    // tests: 1 or 0; -1 asks isatty

void note_failure() {
  if (g_write_error == 0) g_write_error = errno != 0 ? errno : EIO;
}

void flush_locked() {
  if (g_capture) return;
  errno = 0;
  if (std::fflush(stdout) != 0) note_failure();
}

bool passes_as_control(unsigned char ch) {
  return ch == 7 || ch == 8 || ch == 9 || ch == 10 || ch == 13;
}

bool utf8_output() {
  if (g_charset == Charset::unknown) g_charset = locale_is_utf8() ? Charset::utf8 : Charset::raw;
  return g_charset == Charset::utf8;
}

void emit(const char* data, size_t length) {
  if (g_capture)
    g_captured.append(data, length);
  else if (errno = 0, std::fwrite(data, 1, length, stdout) != length)
    note_failure();
}

void write_locked(const char* cp437, size_t length) {
  if (!utf8_output()) {
    emit(cp437, length);
    return;
  }
  std::string out;
  out.reserve(length * 3);
  for (size_t i = 0; i < length; ++i) {
    unsigned char ch = static_cast<unsigned char>(cp437[i]);
    if (passes_as_control(ch)) {
      out.push_back(static_cast<char>(ch));
    } else {
      char utf8[4];
      out.append(utf8, cp437_to_utf8(ch, utf8));
    }
  }
  emit(out.data(), out.size());
}

int read_byte(int fd) {
  unsigned char ch;
  for (;;) {
    ssize_t n = ::read(fd, &ch, 1);
    if (n == 1) return ch;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// The rest of an escape sequence (an arrow or function key) arrives at once
// after its ESC; it is dropped so that it does not reach the shell later.
void drop_sequence_rest(int fd) {
  pollfd p{fd, POLLIN, 0};
  unsigned char scratch[32];
  while (::poll(&p, 1, 30) == 1 && (p.revents & POLLIN)) {
    if (::read(fd, scratch, sizeof scratch) <= 0) break;
  }
}

// One key from the terminal, without waiting for Enter and without the
// terminal's own echo. Ctrl+C still interrupts: the terminal is restored
// first, then the signal is raised as the terminal would have.
int read_terminal_key(int fd) {
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return read_byte(fd);
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &raw);
  int key = read_byte(fd);
  if (key == 27) drop_sequence_rest(fd);
  ::tcsetattr(fd, TCSANOW, &saved);
  if (key == 3) {
    std::raise(SIGINT);
    return -1;
  }
  return key;
}

}  // namespace

void con_write(const char* cp437, size_t length) {
  if (!cp437 || length == 0) return;
  std::lock_guard lock(g_mutex);
  write_locked(cp437, length);
}

void con_puts(const char* cp437) {
  if (!cp437) return;
  con_write(cp437, std::char_traits<char>::length(cp437));
}

void con_printf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    con_write(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    con_write(big.data(), static_cast<size_t>(n));
  }
  va_end(args);
}

void con_flush() {
  std::lock_guard lock(g_mutex);
  flush_locked();
}

bool con_finish(const char* program) {
  std::lock_guard lock(g_mutex);
  flush_locked();
  if (!g_capture && g_write_error == 0 && std::ferror(stdout)) g_write_error = EIO;
  if (g_write_error == 0) return true;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(g_write_error));
  return false;
}

int con_read_key_echo() {
  int key;
  {
    std::lock_guard lock(g_mutex);
    if (g_scripted) {
      key = g_input_pos < g_input.size() ? static_cast<unsigned char>(g_input[g_input_pos++]) : -1;
    } else {
      // The question must be on the screen before the program waits.
      flush_locked();
      key = -2;
    }
  }
  if (key == -2) key = ::isatty(STDIN_FILENO) ? read_terminal_key(STDIN_FILENO) : read_byte(STDIN_FILENO);
  if (key >= 0) {
    char ch = static_cast<char>(key);
    con_write(&ch, 1);
  }
  return key;
}

void con_set_utf8(bool utf8) {
  std::lock_guard lock(g_mutex);
  g_charset = utf8 ? Charset::utf8 : Charset::raw;
}

bool con_is_terminal() {
  std::lock_guard lock(g_mutex);
  return g_terminal >= 0 ? g_terminal == 1 : ::isatty(STDOUT_FILENO) == 1;
}

void con_set_terminal(int answer) {
  std::lock_guard lock(g_mutex);
  g_terminal = answer;
}

void con_capture(bool on) {
  std::lock_guard lock(g_mutex);
  g_capture = on;
}

const char* con_captured() {
  std::lock_guard lock(g_mutex);
  return g_captured.c_str();
}

void con_clear_captured() {
  std::lock_guard lock(g_mutex);
  g_captured.clear();
}

void con_set_input(const char* keys) {
  std::lock_guard lock(g_mutex);
  g_scripted = keys != nullptr;
  g_input = keys ? keys : "";
  g_input_pos = 0;
}

}  // namespace pc

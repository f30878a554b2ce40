// The terminal of the readout program: one thread draws the cell buffer
// through curses and reads the keyboard's bytes into the key queue. The
// start mode is the terminal's ordinary screen, the text modes its alternate
// screen; the terminal is put back however the program ends.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/descriptors.h"
#include "platform/os/notices.h"
#include "platform/os/shutdown.h"
#include "platform/os/signals.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/term/glyphs.h"
#include "platform/screen/term/keys.h"
#include "platform/screen/term/paint.h"
#include "platform/screen/term/probe.h"
#include "platform/screen/term/title.h"
#include "platform/screen/views.h"

namespace pc {
namespace {

using namespace term;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kFramePeriod = milliseconds(16);  // about 60 frames a second
constexpr auto kEscTimeout = milliseconds(kEscTimeoutMs);
// Every signal whose default action would end the program: those that only
// terminate ask for the shutdown (and so do the real-time signals, see
// stop_signals()), those that dump core are crashes. SIGPIPE is ignored (a
// client or terminal that goes away is seen as an error where it is written
// to), and so is SIGXFSZ, so that a save beyond the file size limit fails
// with EFBIG and is reported like any other failed save.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP,   SIGINT, SIGUSR1, SIGUSR2,  SIGALRM,
                                SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSTKFLT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// SIGRTMIN is known only at run time (the C library keeps the first few).
std::vector<int> stop_signals() {
  std::vector<int> out(std::begin(kStopSignals), std::end(kStopSignals));
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) out.push_back(sig);
  return out;
}

std::atomic<bool> g_active{false};
std::atomic<bool> g_stop{false};
std::atomic<bool> g_winch{false};
std::atomic<bool> g_crashing{false};
int g_wake[2] = {-1, -1};  // self-pipe: signal handlers wake the thread
std::thread g_thread;
bool g_utf8 = false;
bool g_atexit_set = false;

termios g_saved_tty;
std::atomic<bool> g_tty_saved{false};
struct sigaction g_old_actions[NSIG];

// Terminal output. The thread and the start-mode sink (main flow) take turns
// under this lock, and curses is only called with it held.
std::mutex g_out;
Painter* g_painter = nullptr;  // created on the first switch to a text mode
bool g_curses_on = false;      // the alternate screen is showing
uint64_t g_sink_epoch = 0;     // start-mode writes so far
// The ordinary screen's unfinished last line, as written to it. Curses ends
// its screen with a carriage return, so on the way back this is written
// again over itself: the cursor is then where the program's text left it.
std::string g_open_line;
constexpr size_t kOpenLineLimit = 1024;

bool g_takes_title = false;
// For the crash handler, which can take no lock.
std::atomic<bool> g_curses_shown{false};
std::atomic<bool> g_title_shown{false};
char g_restore[160];

void wake() {
  int saved = errno;
  char b = 1;
  ssize_t r = write(g_wake[1], &b, 1);
  (void)r;
  errno = saved;
}

extern "C" void on_stop_signal(int) {
  request_shutdown();  // one lock-free atomic operation
  wake();
}

extern "C" void on_winch(int) {
  g_winch.store(true);
  wake();
}

// Async-signal-safe: precomputed bytes, write and tcsetattr only.
void restore_from_signal() {
  if (g_curses_shown.load()) {
    ssize_t r = write(STDOUT_FILENO, g_restore, std::strlen(g_restore));
    (void)r;
  }
  if (g_title_shown.load()) {
    ssize_t r = write(STDOUT_FILENO, kTitleEnd, std::strlen(kTitleEnd));
    (void)r;
  }
  if (g_tty_saved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
}

extern "C" void on_crash(int sig) {
  if (!g_crashing.exchange(true)) {
    restore_from_signal();
    if (CrashHook hook = crash_hook()) hook();
  }
  // SA_RESETHAND has put back the default action: this ends the process.
  raise(sig);
}

void install(int sig, void (*handler)(int), int flags) { install_handler(sig, handler, flags, &g_old_actions[sig]); }

void install_signals() {
  for (int sig : stop_signals()) install(sig, on_stop_signal, SA_RESTART);
  install(SIGWINCH, on_winch, SA_RESTART);
  // A closed terminal ends the program through its shutdown, not by SIGPIPE.
  for (int sig : kIgnoredSignals) install(sig, SIG_IGN, 0);
  static bool crash_handlers = false;
  if (!crash_handlers) {
    crash_handlers = true;
    for (int sig : kCrashSignals) install(sig, on_crash, SA_RESETHAND | SA_NODEFER);
  }
}

// The crash handlers stay: a crash after the terminal stopped still runs the
// crash hook (the terminal itself is in order by then).
void restore_signals() {
  for (int sig : stop_signals()) sigaction(sig, &g_old_actions[sig], nullptr);
  sigaction(SIGWINCH, &g_old_actions[SIGWINCH], nullptr);
  for (int sig : kIgnoredSignals) sigaction(sig, &g_old_actions[sig], nullptr);
}

// Raw input (every key a byte, no signals from Ctrl+C/Z/\, no flow control
// so that Ctrl+S and Ctrl+Q arrive); output processing on, so "\n" on the
// ordinary screen starts a new line at its first column.
termios raw_mode(termios t) {
  t.c_oflag |= OPOST | ONLCR;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                      ICRNL | IXON | IXOFF);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Writes to the terminal; a terminal that has gone away ends the program.
void write_all(const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(STDOUT_FILENO, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      request_shutdown();
      return;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
}

// With g_out held.
void note_open_line(const std::string& bytes) {
  for (char c : bytes) {
    if (c == '\n' || c == '\r') {
      g_open_line.clear();
    } else if (g_open_line.size() < kOpenLineLimit) {
      g_open_line.push_back(c);
    }
  }
}

// Characters, not bytes: UTF-8 continuation bytes do not count.
size_t open_line_width() {
  size_t n = 0;
  for (char c : g_open_line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// With g_out held.
void leave_curses() {
  if (!g_curses_on) return;
  painter_suspend(g_painter);
  g_curses_on = false;
  g_curses_shown.store(false);
  // A line that wrapped cannot be put back from its last row.
  winsize ws;
  bool fits = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && open_line_width() < ws.ws_col;
  if (fits && !g_open_line.empty()) write_all(g_open_line.data(), g_open_line.size());
}

void start_mode_sink(const char* text, unsigned length) {
  std::string bytes;
  append_terminal_text(bytes, text, length, g_utf8);
  std::lock_guard lock(g_out);
  // The mode went back to start a moment ago; the thread may not have
  // noticed yet, and the text belongs on the ordinary screen.
  leave_curses();
  write_all(bytes.data(), bytes.size());
  note_open_line(bytes);
  ++g_sink_epoch;
}

// Once the terminal is stopped, start-mode text still reaches the ordinary
// screen, in the terminal's own (restored) mode.
void plain_sink(const char* text, unsigned length) {
  std::string bytes;
  append_terminal_text(bytes, text, length, g_utf8);
  write_all(bytes.data(), bytes.size());
}

void deliver(std::vector<int>& codes) {
  for (int code : codes) {
    if (code == kKeyShutdown) {
      request_shutdown();
    } else {
      push_key(code);
    }
  }
  codes.clear();
}

void fit_to_window() {
  winsize ws;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) painter_resize(g_painter, ws.ws_row, ws.ws_col);
}

// With g_out held: the snapshot on the screen it belongs to.
void show(const ScreenSnapshot& s) {
  if (s.mode == VideoMode::start) {
    leave_curses();
    return;
  }
  bool fresh = false;
  if (g_painter == nullptr) {
    static bool failed = false;
    if (failed) return;
    g_painter = painter_open(stdout, stdin, nullptr);
    if (g_painter == nullptr) {
      failed = true;  // said once; keys still arrive
      const char text[] = "The terminal cannot show the screen: curses did not start.\r\n";
      ssize_t r = write(STDERR_FILENO, text, sizeof text - 1);
      (void)r;
      return;
    }
    std::snprintf(g_restore, sizeof g_restore, "%s", painter_restore_sequence(g_painter));
    fresh = true;
  } else if (!g_curses_on) {
    painter_resume(g_painter);
    fresh = true;
  }
  g_curses_on = true;
  g_curses_shown.store(true);
  if (g_winch.exchange(false) || fresh) fit_to_window();
  painter_draw(g_painter, s);
}

void ring() {
  if (g_curses_on) {
    painter_beep(g_painter);
  } else {
    write_all("\a", 1);
  }
}

struct Renderer {
  std::unique_ptr<ScreenSnapshot> snap = std::make_unique<ScreenSnapshot>();
  uint64_t generation = 0;
  bool pending = false;
  uint64_t bells = 0;
};

void frame(Renderer& r) {
  uint64_t epoch;
  {
    std::lock_guard lock(g_out);
    epoch = g_sink_epoch;
  }
  if (screen_snapshot(*r.snap, r.generation)) r.pending = true;
  uint64_t rung = bells_rung();
  std::lock_guard lock(g_out);
  if (g_winch.load() && g_curses_on) r.pending = true;  // redraw at the new size
  // A start-mode write since the snapshot may have followed a mode change
  // the snapshot predates: take a new one first.
  if (r.pending && epoch == g_sink_epoch) {
    show(*r.snap);
    r.pending = false;
  }
  if (rung != r.bells) {
    r.bells = rung;
    ring();
  }
}

int millis_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::ceil<milliseconds>(when - now).count());
}

void run() {
  KeyDecoder decoder;
  decoder.utf8_input = g_utf8;
  std::vector<int> codes;
  Renderer renderer;
  renderer.bells = bells_rung();
  bool input_open = true;
  Clock::time_point last_byte = Clock::now();
  Clock::time_point next_frame = Clock::now();
  while (!g_stop.load()) {
    Clock::time_point now = Clock::now();
    int timeout = millis_until(next_frame, now);
    if (key_pending(decoder)) {
      int esc = millis_until(last_byte + kEscTimeout, now);
      if (esc < timeout) timeout = esc;
    }
    pollfd fds[2] = {{g_wake[0], POLLIN, 0}, {input_open ? STDIN_FILENO : -1, POLLIN, 0}};
    int ready = poll(fds, 2, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      char drain[64];
      while (read(g_wake[0], drain, sizeof drain) > 0) {
      }
    }
    if (ready > 0 && fds[1].revents != 0) {
      uint8_t buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0) {
        key_feed(decoder, buf, static_cast<int>(n), codes);
        last_byte = Clock::now();
        deliver(codes);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        input_open = false;  // the terminal hung up
        request_shutdown();
      }
    }
    if (g_stop.load()) break;  // a key's hook may have stopped the terminal
    now = Clock::now();
    if (key_pending(decoder) && now - last_byte >= kEscTimeout) {
      key_timeout(decoder, codes);
      deliver(codes);
    }
    if (now >= next_frame && !g_stop.load()) {
      next_frame = now + kFramePeriod;
      frame(renderer);
    }
  }
}

bool locale_utf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

bool terminal_start() {
  if (g_active.load()) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "Standard input and output are not a terminal: no screen to show.\n");
    return false;
  }
  // The description is read from a file: without a descriptor for it,
  // every type would seem unknown.
  if (!descriptors_free(3)) {
    std::fprintf(stderr, "No descriptor is free to start the terminal (open files are limited to %ld: ulimit -n).\n",
                 open_file_limit());
    return false;
  }
  if (!terminal_type_known()) {
    const char* type = std::getenv("TERM");
    std::fprintf(stderr,
                 "Terminal type \"%s\" is unknown or cannot place the cursor: set TERM to one "
                 "that can.\n",
                 type ? type : "");
    return false;
  }
  // Only the character set: numbers are still formatted the "C" way.
  std::setlocale(LC_CTYPE, "");
  g_utf8 = locale_utf8();
  g_takes_title = terminal_takes_title();
  if (tcgetattr(STDIN_FILENO, &g_saved_tty) != 0 || pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "The terminal's settings cannot be read: %s\n", std::strerror(errno));
    return false;
  }
  g_tty_saved.store(true);
  termios raw = raw_mode(g_saved_tty);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
  install_signals();
  if (!g_atexit_set) {
    g_atexit_set = true;
    std::atexit(terminal_stop);
  }
  set_start_mode_sink(start_mode_sink);
  g_stop.store(false);
  g_active.store(true);
  set_stderr_hidden(true);
  g_thread = std::thread(run);
  return true;
}

void terminal_stop() {
  if (!g_active.exchange(false)) return;
  set_stderr_hidden(false);
  g_stop.store(true);
  wake();
  // Called on the thread itself (a hook run from a key push), it cannot wait
  // for itself: the loop ends when the call returns.
  if (g_thread.get_id() == std::this_thread::get_id()) {
    g_thread.detach();
  } else if (g_thread.joinable()) {
    g_thread.join();
  }
  set_start_mode_sink(plain_sink);
  {
    std::lock_guard lock(g_out);
    leave_curses();
    painter_close(g_painter);
    g_painter = nullptr;
    g_curses_on = false;
    g_curses_shown.store(false);
    if (g_title_shown.exchange(false)) write_all(kTitleEnd, std::strlen(kTitleEnd));
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved_tty);
  g_tty_saved.store(false);
  restore_signals();
  close(g_wake[0]);
  close(g_wake[1]);
  g_wake[0] = g_wake[1] = -1;
}

bool terminal_active() { return g_active.load(); }

void terminal_title(const std::string& text) {
  if (!g_active.load() || !g_takes_title) return;
  std::lock_guard lock(g_out);
  // The terminal's own title is saved once, by the first title set.
  std::string bytes = g_title_shown.exchange(true) ? "" : kTitleSave;
  bytes += title_text(text);
  write_all(bytes.data(), bytes.size());
}

void terminal_sync() {
  if (!g_active.load()) return;
  // The text modes are drawn by the thread within a frame; only the way back
  // to the ordinary screen needs to be at once.
  if (video_mode() != VideoMode::start) return;
  std::lock_guard lock(g_out);
  leave_curses();
  ++g_sink_epoch;  // a snapshot taken before the switch is stale
}

}  // namespace pc

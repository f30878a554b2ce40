// The encsim tool's command line. `run` is carried out here as a series of
// single commands, `jog` in jog.cpp.
#include "tools/encsim/command_line.h"

#include <errno.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/lpt/encsim_protocol.h"
#include "platform/os/plain_text.h"
#include "platform/os/version.h"
#include "tools/encsim/client.h"
#include "tools/encsim/jog.h"
#include "tools/encsim/replay.h"

namespace encsim_tool {

namespace encsim = pc::encsim;

namespace {

using encsim::Command;
using encsim::Parse;
using encsim::Verb;

// The port address as given to --port: hexadecimal, "0x" or a trailing "h"
// allowed.
bool parse_port(std::string digits, uint16_t& base) {
  // Folding to lower case first lets one test catch both 0x and 0X, and one both h and H.
  for (char& c : digits) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Only one of the two marks is taken off: "378h" and "0x378" both leave "378", but "0x378h"
  // leaves "378h", which the digit check below refuses. A bare "0x" or "h" is too short to be
  // stripped and fails there too.
  if (digits.size() > 2 && digits.compare(0, 2, "0x") == 0) digits = digits.substr(2);
  else if (digits.size() > 1 && digits.back() == 'h') digits.pop_back();
  // Four digits at most, leading zeros included, so "0378" passes and "00378" does not; the value
  // then always fits uint16_t.
  if (digits.empty() || digits.size() > 4) return false;
  // strtoul would skip leading blanks, take a sign and stop quietly at the first bad character, so
  // every character is checked before it is called.
  for (char c : digits)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
  // Zero is no port address. On this and each earlier refusal `base` keeps the value it had.
  if (v == 0 || v > 0xFFFF) return false;
  base = uint16_t(v);
  return true;
}

// Goes to say() as `then`, which adds no newline of its own, so the text must end with one.
const char kUsage[] = "usage: encsim [--port HEX] COMMAND (encsim --help lists the commands)\n";

// The default port and the exit statuses told here are set elsewhere: 378 is where carry_out
// starts `base`, and the statuses are the kExit constants of client.h. Change them together.
const char kHelp[] =
    "usage: encsim [--port HEX] COMMAND\n"
    "\n"
    "Drives the parallel port of a running vantor or pexmo; HEX is the port's\n"
    "base address (default 378). Every command but status and health needs a\n"
    "simulated port.\n"
    "\n"
    "  status               backend, lines, control, positions, interrupts\n"
    "  byte VALUE           data lines 0-7 as one raw byte (decimal or 0x..)\n"
    "  move AXIS STEPS [RATE]\n"
    "                       AXIS x, y or z; STEPS signed quadrature steps\n"
    "                       (forward = the phase cycle 0, 2, 3, 1); RATE in steps\n"
    "                       per second (default 1000); returns when done;\n"
    "                       interrupted (Ctrl+C), encsim stops the move\n"
    "  stop [AXIS]          end the moves of AXIS (of every axis without it)\n"
    "                       where the axis stands now\n"
    "  glitch AXIS          one short pulse (about 1 us) on the axis's first line\n"
    "  glitch AXIS WIDTH_US COUNT [RATE]\n"
    "                       COUNT pulses of WIDTH_US on the axis's first line, RATE\n"
    "                       a second (default 100); returns when they are over\n"
    "  ack off|lines|HZ     what drives nAck: nothing, every change of the\n"
    "                       encoder lines (the default), or a clock of HZ\n"
    "  ref AXIS EVERY [AT [LINE]]\n"
    "                       a reference mark every EVERY counts of AXIS from AT\n"
    "                       (default 0), high while the axis is at phase 3 of\n"
    "                       the mark's cycle; LINE D6, D7, Busy, PaperEnd,\n"
    "                       Select or nError (default D6 for x, D7 for y,\n"
    "                       Select for z); ref AXIS off removes it\n"
    "  probe AXIS AT [LINE] an edge finder: LINE (default nError) goes low while\n"
    "                       AXIS stands at or beyond AT (away from 0), high\n"
    "                       again when it leaves; probe AXIS off removes it\n"
    "  irq 5|7              which IRQ line the port raises\n"
    "  jog                  turn the handwheels from the keyboard:\n"
    "                         x y z     one jog forward on X, Y or Z\n"
    "                         X Y Z     one jog back\n"
    "                         1 to 5    jog of 1, 10, 100, 1000 or 10000 steps\n"
    "                         + -       double or halve the rate (1000 steps/s\n"
    "                                   at first)\n"
    "                         s         show the positions\n"
    "                         q         quit (also Esc, Ctrl+C, end of input)\n"
    "  health [reset]       sampling health of the running program: samples per\n"
    "                       second, longest gap between samples, gaps flagged as\n"
    "                       possible losses, nAck edges merged, interrupt latency\n"
    "                       (median, longest); reset starts the figures again\n"
    "  replay FILE.vcd [SPEED]\n"
    "                       play a capture (vantor --capture) into the port at its\n"
    "                       recorded times, or SPEED times faster; where the\n"
    "                       sampler stalled, the program's reads stall as long;\n"
    "                       only into the mode it was recorded in; returns at its\n"
    "                       end (the lines stay as it left them)\n"
    "  run FILE             the commands above (but jog and run) from FILE, one a\n"
    "                       line; blank lines and lines starting with # are\n"
    "                       skipped; stops at the first that fails\n"
    "\n"
    "The program listens on $XDG_RUNTIME_DIR/vantor/lpt-HEX.sock, or on\n"
    "/tmp/vantor-UID/lpt-HEX.sock without XDG_RUNTIME_DIR.\n"
    "\n"
    "Exit status: 0 done; 1 no program listening, a bad axis or number, or the\n"
    "command refused; 2 usage error.\n"
    "\n"
    "encsim --version prints the version.\n";

// A line on standard error. What it echoes (an argument, a line of a file)
// is shown with every byte that could act on the terminal replaced.
void say(const std::string& text, const char* then = "") {
  // `then` is printed as it is, so pass only fixed text such as kUsage there; anything that came
  // from the user belongs in `text`.
  std::fprintf(stderr, "encsim: %s\n%s", pc::printable(text).c_str(), then);
}

// One line of a command file; blank lines and comments are skipped.
int run_line(uint16_t base, const std::string& line, const std::string& where) {
  // The words are parsed here only as a check, so a bad line is reported with its place in the
  // file and no connection is opened for it.
  std::vector<std::string> words = encsim::split_words(line);
  // The empty test must come first, since words[0] does not exist on a blank line. A # counts only
  // at the start of the first word; later in the line it is passed on as part of the command.
  if (words.empty() || words[0][0] == '#') return kExitDone;
  Command cmd;
  std::string message;
  Parse parsed = encsim::parse_command(words, cmd, message);
  // A file that could run files might name itself and never end, and jog takes its keys from
  // standard input. Both parse well, so they are turned into usage errors here.
  if (parsed == Parse::ok && (cmd.verb == Verb::jog || cmd.verb == Verb::run)) {
    parsed = Parse::usage;
    message = words[0] + " cannot be used in a file";
  }
  if (parsed != Parse::ok) {
    say(where + message);
    return parsed == Parse::usage ? kExitUsage : kExitFailed;
  }
  // replay_file is not given `where`: its messages name the capture, not the line of the command
  // file.
  if (cmd.verb == Verb::replay) return replay_file(base, cmd.file, cmd.speed);
  return send_command(base, words, where);
}

// One line of `in` without its end: 1 read, 0 at the end of the file, -1 on a
// read error (errno says which), -2 for a line longer than the protocol's.
int read_file_line(std::FILE* in, std::string& line) {
  // A last line without a newline still counts: "stop x\nstop y" gives 1, 1 and then 0.
  line.clear();
  // getc need not set errno when it fails, so a stale value is cleared; the caller takes a zero as
  // EIO.
  errno = 0;
  for (;;) {
    int c = std::getc(in);
    if (c == EOF) return std::ferror(in) ? -1 : line.empty() && std::feof(in) ? 0 : 1;
    if (c == '\n') return 1;
    // Checked before the byte is added: a line of exactly kMaxLine bytes passes if its newline
    // follows, one byte more gives -2. The rest of that line stays unread, so the caller must not
    // go on reading.
    if (line.size() >= encsim::kMaxLine) return -2;
    line.push_back(static_cast<char>(c));
  }
}

int run_file(uint16_t base, const std::string& file) {
  // The "e" closes the descriptor on exec. A directory can be opened this way on Linux; its error
  // then comes from the first read.
  std::FILE* in = std::fopen(file.c_str(), "re");
  if (!in) {
    say("cannot read " + file + ": " + std::strerror(errno));
    return kExitFailed;
  }
  std::string line;
  int code = kExitDone;
  // Blank and comment lines count too, so `number` agrees with what an editor shows. A file
  // without any command ends with kExitDone.
  for (int number = 1; code == kExitDone; ++number) {
    int got = read_file_line(in, line);
    if (got == 0) break;
    std::string where = file + ":" + std::to_string(number) + ": ";
    if (got < 0) {
      say(where + (got == -1 ? std::string("cannot read: ") + std::strerror(errno ? errno : EIO)
                             : "line longer than " + std::to_string(encsim::kMaxLine) + " bytes"));
      code = kExitFailed;
      break;
    }
    code = run_line(base, line, where);
  }
  std::fclose(in);
  return code;
}
}  // namespace
}  // namespace encsim_tool

namespace encsim_tool {
namespace {

// Options are recognised only while `words` is empty. From the first command word on, everything
// is kept as it stands, so the -200 of "move x -200" is a step count and not an unknown option.
int carry_out(int argc, char** argv) {
  uint16_t base = 0x378;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (words.empty() && (arg == "--help" || arg == "-h")) {
      return pc::write_stdout(kHelp, "encsim") ? kExitDone : kExitFailed;
    }
    if (words.empty() && arg == "--version") {
      return pc::write_stdout("encsim " + std::string(pc::program_version()) + "\n", "encsim") ? kExitDone
                                                                                            : kExitFailed;
    }
    // Both "--port 2f8" and "--port=2f8" are taken, and the last one given wins. An empty value,
    // as in "--port=", is refused by parse_port.
    if (words.empty() && (arg == "--port" || arg.compare(0, 7, "--port=") == 0)) {
      std::string value;
      if (arg == "--port") {
        if (i + 1 >= argc) {
          say("--port needs an address", kUsage);
          return kExitUsage;
        }
        // Stepping `i` here keeps the address from being read as the command's first word.
        value = argv[++i];
      } else {
        value = arg.substr(7);
      }
      if (!parse_port(value, base)) {
        say("bad port address: " + value + " (hexadecimal, e.g. 378)");
        // A bad address counts as a bad number, status 1, while a missing one above is a usage
        // error, status 2.
        return kExitFailed;
      }
      continue;
    }
    // A lone "-" is let through as a word.
    if (words.empty() && arg.size() > 1 && arg[0] == '-') {
      say("unknown option " + arg, kUsage);
      return kExitUsage;
    }
    words.push_back(arg);
  }
  Command cmd;
  std::string message;
  Parse parsed = encsim::parse_command(words, cmd, message);
  if (parsed == Parse::usage) {
    say(message, kUsage);
    return kExitUsage;
  }
  // The command is known but a value in it is not acceptable, so the message goes out without the
  // usage line.
  if (parsed == Parse::bad) {
    say(message);
    return kExitFailed;
  }
  // The one `base` serves every line of the file.
  if (cmd.verb == Verb::run) return run_file(base, cmd.file);
  if (cmd.verb == Verb::jog) return jog(base);
  if (cmd.verb == Verb::replay) return replay_file(base, cmd.file, cmd.speed);
  return send_command(base, words, "");
}

}  // namespace
}  // namespace encsim_tool

// Whatever the command did, output that was lost is a failure.
int encsim_main(int argc, char** argv) {
  using namespace encsim_tool;
  // A stream's error flag stays set until cleared; from here on it can only tell of this command's
  // output.
  std::clearerr(stdout);
  int code = carry_out(argc, argv);
  // finish_stdout stands first in the condition so that it runs after a failed command too; an
  // earlier failure or usage status is kept.
  if (!pc::finish_stdout("encsim") && code == kExitDone) code = kExitFailed;
  return code;
}

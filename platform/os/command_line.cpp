// Parsing of the readout program's options.
#include "platform/os/command_line.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/os/data_files.h"
#include "platform/os/file_reason.h"
#include "platform/os/plain_text.h"
#include "platform/os/version.h"

namespace pc {
namespace {

// inet_pton answers 1 just for a well-formed literal and looks up no names, so a host name is
// refused here. The parsed address itself is not kept.
bool is_ipv4(const std::string& text) {
  in_addr a;
  return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool is_ipv6(const std::string& text) {
  in6_addr a;
  return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// A decimal port 1-65535, nothing else.
bool parse_port(const std::string& text, uint16_t& port) {
  // At most five digits keeps the sum at 99999 or below, so it cannot overflow before the range
  // check. Leading zeros pass: "00080" is port 80.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// [ADDRESS:]PORT, the address an IPv4 literal, "localhost", or an IPv6
// literal in brackets ("[::1]:8080").
bool parse_serve(const std::string& text, CommandLine& out) {
  // A bare port listens on the loopback address, so other machines are reached only when an
  // address is typed.
  std::string address = "127.0.0.1", port = text;
  if (!text.empty() && text[0] == '[') {
    // The brackets separate the address's own colons from the one before the port. In "[::1]:8080"
    // the "]:" is found at index 4, which gives the address "::1" and the port "8080".
    size_t close = text.find("]:");
    if (close == std::string::npos) return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (!is_ipv6(address)) return false;
  } else if (size_t colon = text.rfind(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (address == "localhost") address = "127.0.0.1";
    // An IPv6 literal without brackets ends here: "::1:8080" splits at its last colon and "::1" is
    // no IPv4 address. The empty address of ":8080" is refused too.
    if (!is_ipv4(address)) return false;
  }
  // The port is checked before serve and serve_address are set, and parse_port writes its result
  // only on success, so a refused text leaves `out` as it was.
  if (!parse_port(port, out.serve_port)) return false;
  out.serve = true;
  out.serve_address = address;
  return true;
}

// A whole decimal number from 1 to `most`.
bool parse_count(const std::string& text, uint64_t most, uint64_t& value) {
  // Twelve digits stay far below the 64-bit limit, so the sum cannot wrap before it is compared
  // with `most`. An empty text, which is how a missing value arrives, fails here; `value` is
  // written only on success.
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v < 1 || v > most) return false;
  value = v;
  return true;
}

// Starts from a fresh CommandLine, so options accepted before the bad one are not carried into the
// result.
CommandLine usage_error(std::string error) {
  CommandLine bad;
  bad.action = CommandLine::Action::usage_error;
  bad.error = printable(error);  // it echoes what was typed
  return bad;
}

}  // namespace

// Walks the arguments once and returns at the first bad one. An option whose value is a separate
// word advances `i` past it, so that word is not read as an option. When an option that takes a
// value is repeated, the last one counts. Rules that tie options together are tested after the
// loop, so their order on the line does not matter.
CommandLine parse_command_line(int argc, const char* const* argv) {
  CommandLine out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      out.action = CommandLine::Action::help;
    } else if (arg == "--version") {
      // Help wins over the version whichever comes first: this replaces only the plain run action,
      // while --help overwrites whatever was set.
      if (out.action == CommandLine::Action::run) out.action = CommandLine::Action::version;
    } else if (arg == "--window") {
      out.window = true;
    } else if (arg == "--fullscreen") {
      out.window = out.fullscreen = true;
    } else if (arg == "--serve" || arg.starts_with("--serve=")) {
      std::string value;
      if (arg == "--serve") {
        if (i + 1 == argc) return usage_error("--serve needs [ADDRESS:]PORT");
        value = argv[++i];
      } else {
        value = arg.substr(std::strlen("--serve="));
      }
      if (!parse_serve(value, out))
        return usage_error("--serve " + value + ": not [ADDRESS:]PORT (an IP address, a port 1-65535)");
    } else if (arg == "--serve-keys") {
      out.serve_keys = true;
    } else if (arg == "--folder" || arg.starts_with("--folder=")) {
      if (arg == "--folder") {
        if (i + 1 == argc) return usage_error("--folder needs a folder");
        out.folder = argv[++i];
      } else {
        out.folder = arg.substr(std::strlen("--folder="));
      }
      if (out.folder.empty()) return usage_error("--folder needs a folder");
    } else if (arg == "--capture" || arg.starts_with("--capture=") || arg == "--capture-seconds" ||
               arg.starts_with("--capture-seconds=") || arg == "--capture-mb" || arg.starts_with("--capture-mb=")) {
      // Cutting at the first '=' leaves later ones in the value: "--capture=a=b.vcd" names the
      // file "a=b.vcd". Without '=', substr with npos gives the whole argument as the name and the
      // value is the next word; if there is none, it stays empty and each branch below refuses it.
      const size_t equals = arg.find('=');
      const std::string name = arg.substr(0, equals);
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      if (name == "--capture") {
        if (value.empty()) return usage_error("--capture needs a file (FILE.vcd)");
        out.capture = value;
      } else if (name == "--capture-seconds") {
        if (!parse_count(value, 86400, out.capture_seconds))
          return usage_error("--capture-seconds " + value + ": not a number of seconds from 1 to 86400");
      } else if (!parse_count(value, 4096, out.capture_mb)) {
        return usage_error("--capture-mb " + value + ": not a number of megabytes from 1 to 4096");
      }
    } else {
      return usage_error("unknown argument " + arg);
    }
  }
  // Zero seconds means not given, as parse_count accepts nothing below 1; 64 megabytes is the
  // default the help text states. Help and version requests skip this check, so they are still
  // answered beside an incomplete set of options.
  if (out.capture.empty() && out.action == CommandLine::Action::run &&
      (out.capture_seconds != 0 || out.capture_mb != 64))
    return usage_error("--capture-seconds and --capture-mb need --capture FILE.vcd");
  if (out.serve_keys && !out.serve && out.action == CommandLine::Action::run)
    return usage_error("--serve-keys needs --serve [ADDRESS:]PORT");
  return out;
}

// Gives the full path for a folder without creating or entering it. The ".." parts are resolved in
// the text, not by following links: from /home/a, "../b/./c" becomes /home/b/c. A relative name is
// taken from the current directory, so call this before enter_folder; after entering "data", the
// same name would give data/data. If no absolute path can be made, the name is used as typed.
std::string run_folder(const std::string& dir) {
  if (dir.empty()) return current_folder();
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ignored);
  return (absolute.empty() ? std::filesystem::path(dir) : absolute).lexically_normal().string();
}

// The folder's name is echoed as every argument is, control characters
// as '?', so that it cannot drive the terminal.
bool enter_folder(const std::string& dir, std::string& why) {
  const std::string shown = printable(dir);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  // Tests the error code and not the call's result, which is also false when the folder already
  // exists.
  if (error) {
    why = "cannot create " + shown + ": " + error.message();
    return false;
  }
  // Moves the whole process, so relative paths opened from here on are looked up in the new
  // folder. A failure of the write check below does not move it back.
  if (::chdir(dir.c_str()) != 0) {
    why = "cannot enter " + shown + ": " + std::strerror(errno);
    return false;
  }
  // As the person running it (not a set-user-id owner): the settings are
  // saved here at the end, and a folder that takes no file loses them.
  if (::access(".", W_OK | X_OK) != 0) {
    why = shown + " may not be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

// Also forms the top of help_text, so a new option needs its short form here and its description
// there.
std::string usage_text() {
  return "usage: vantor [--window | --fullscreen] [--serve [ADDRESS:]PORT [--serve-keys]] [--folder DIR]\n"
         "              [--capture FILE.vcd [--capture-seconds N] [--capture-mb N]]\n"
         "       vantor --help | --version\n";
}

// `folder` is shown as the place of the settings and passes through printable because it can come
// from the command line. The limits and defaults in the text are typed by hand, so they must be
// changed along with the parser.
std::string help_text(const std::string& folder) {
  return "vantor: a digital readout for quadrature encoders on a parallel port.\n\n" + usage_text() +
         "\n"
         "  (none)          show the screen in this terminal (80x25 at least)\n"
         "  --window        show it in a window drawn with the VGA font;\n"
         "                  F12 there enlarges the readout's values, Alt+Enter\n"
         "                  toggles full screen\n"
         "  --fullscreen    the window, full screen from the start\n"
         "  --serve [ADDRESS:]PORT\n"
         "                  also show the screen read-only over HTTP at\n"
         "                  ADDRESS (default 127.0.0.1) and PORT\n"
         "  --serve-keys    with --serve: the page also offers touch keys to a\n"
         "                  phone given the address shown at start (a new\n"
         "                  secret at every start)\n"
         "  --folder DIR    run in DIR instead of the current directory (created\n"
         "                  if missing): its settings, and its help if it has one\n"
         "  --capture FILE.vcd\n"
         "                  record every change of the port's lines, with its\n"
         "                  time, as a Value Change Dump (logic-analyser\n"
         "                  software opens it; encsim replay plays it back)\n"
         "  --capture-seconds N\n"
         "                  end the capture after N seconds (else at the exit)\n"
         "  --capture-mb N  the capture's file limit in megabytes (default 64)\n"
         "  --help          this text\n"
         "  --version       the version\n\n"
         "The settings are read from and saved to encode.cfg in the current\n"
         "directory, or in the folder --folder names; here that is\n" +
         printable(folder) +
         "\n"
         "(created there on the first start). The help text, quad.hlp, is read\n"
         "from there too when it holds one, else from the installed data folder,\n" +
         installed_data_dir() +
         "\n"
         "The parallel ports are found by the platform; where none can be used, a\n"
         "simulated port is driven with encsim.\n";
}

std::string version_text() { return std::string("vantor ") + program_version() + "\n"; }

}  // namespace pc

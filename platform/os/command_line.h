// The readout program's command line. It only chooses how the platform
// shows the screen (terminal, window, a view served over HTTP); what the
// readout does is set by its settings file alone.
//
//   vantor                      the terminal
//   vantor --window             a window with the VGA font
//   vantor --fullscreen         the same, full screen
//   vantor --serve 8080         also serve the screen on 127.0.0.1:8080
//   vantor --serve=0.0.0.0:80   ... on every interface
//   vantor --folder DIR         run in DIR (created if missing): its
//                               encode.cfg, and its help if it holds one
//   vantor --capture FILE.vcd   record the port's lines into FILE.vcd
//          [--capture-seconds N] [--capture-mb N]
#pragma once
#include <cstdint>
#include <string>

namespace pc {

struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  bool window = false;      // --window, or --fullscreen
  bool fullscreen = false;  // the window starts full screen
  bool serve = false;
  std::string serve_address = "127.0.0.1";  // an IPv4 or IPv6 literal
  uint16_t serve_port = 0;
  bool serve_keys = false;  // --serve-keys: touch keys by invitation
  std::string folder;  // --folder DIR; empty: the current directory
  std::string capture;           // --capture FILE; empty: none
  uint64_t capture_seconds = 0;  // --capture-seconds N; 0: until the end
  uint64_t capture_mb = 64;      // --capture-mb N: the file's limit
  std::string error;   // what was wrong, for usage_error
};

CommandLine parse_command_line(int argc, const char* const* argv);
// The usage lines (for standard error after a usage error).
std::string usage_text();
// --help: the usage, what each option does and the folder whose
// encode.cfg is read and written (`folder`: the current directory, or the
// one --folder names).
std::string help_text(const std::string& folder);
// The folder the program runs in: `dir` (with --folder) as an absolute
// path, else the current directory.
std::string run_folder(const std::string& dir);
// Makes `dir` the current directory, creating it and its parents where
// missing (with the umask's mode), and checks that files can be made in
// it. False, with the reason, when it cannot be created, entered or
// written.
bool enter_folder(const std::string& dir, std::string& why);
std::string version_text();

}  // namespace pc

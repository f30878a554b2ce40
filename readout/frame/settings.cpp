/*
 * Loads and saves the settings files through the store's functions and turns their results into
 * text for the operator. The store reports back an errno value, a success flag or a ready-made
 * string, and success or an empty string prints nothing. All the text passes through show_message,
 * which checks for shutdown on each call, so one set of wording serves both the screen and
 * standard error.
 */
#include "readout/frame/settings.h"

#include <cstdio>
#include <string>

#include "platform/os/file_reason.h"
#include "platform/os/files.h"
#include "platform/os/shutdown.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/store/encode_cfg.h"
#include "readout/store/error_log.h"
#include "readout/store/state_keeper.h"
#include "readout/store/vantor_cfg.h"

namespace {

// Messages of the settings files go to the screen; during a shutdown that a
// signal started they go to standard error, since nobody waits at the screen.
void show_message(const char* text) {
  if (pc::shutting_down()) {
    std::fputs(text, stderr);
    std::fflush(stderr);
  } else {
    pc::out_text(text);
    pc::out_flush();
  }
}

void show_line(const std::string& line) {
  // An empty string means nothing to tell; without this return a bare line end would still be
  // printed.
  if (line.empty()) return;
  show_message((line + "\n").c_str());
}

}  // namespace

void load_settings() {
  const int error = read_encode_cfg();
  if (error == 0) return;
  show_message("\n");
  show_message("ENCODE.CFG file does not exist in current directory.  Loading default settings.");
  show_message("\n");
  show_message("Press any key to continue...");
  // Every nonzero code gets the same text above; this line carries the particular cause.
  show_file_reason(kEncodeCfgName, error);
  pc::wait_key();
}

void save_settings() {
  const int error = write_encode_cfg();
  if (error == 0) return;
  show_message("\n");
  show_message("Cannot write ENCODE.CFG");
  show_file_reason(kEncodeCfgName, error);
  pc::wait_key();
}

void show_file_reason(const char* name, int error) {
  show_message("\n");
  // The temporary string lives until the full call ends, so its pointer stays valid while
  // show_message prints.
  show_message(pc::file_reason(name, {pc::current_folder()}, error).c_str());
}

void load_vantor_cfg() { show_line(read_vantor_cfg()); }

void save_vantor_cfg_at_shutdown() {
  int error = 0;
  if (save_vantor_cfg(&error)) return;
  show_line("\nCannot write VANTOR.CFG " + pc::file_reason(kVantorCfgName, {pc::current_folder()}, error));
}

void error_log_at_shutdown_and_tell() {
  const std::string waiting = error_log_at_shutdown();
  if (!waiting.empty()) show_message(waiting.c_str());
}

void keep_state_at_shutdown_and_tell() {
  const std::string waiting = keep_state_at_shutdown();
  // Shown as it comes, with no line end added, unlike show_line.
  if (!waiting.empty()) show_message(waiting.c_str());
}

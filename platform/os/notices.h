// Start-up notices: what the platform found as the program starts (which
// backend serves each port and why, what real-time sampling it got). Each
// goes to standard error at once and is also kept, so that a screen that is
// not the terminal's (a window's start page) can show them before the
// program's own screen starts.
#pragma once
#include <string>
#include <vector>

namespace pc {

// One line, without its line end.
void startup_notice(const std::string& line);
std::vector<std::string> startup_notices();

// While a view covers the terminal's ordinary screen (the alternate screen is
// up), what goes to standard error is not seen: the terminal says so here,
// and a line meant for the person waits until it is seen again.
void set_stderr_hidden(bool hidden);
bool stderr_hidden();

}  // namespace pc

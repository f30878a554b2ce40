// Plain text for the terminal: standard output whose failures are reported
// rather than lost, and text from outside (an argument, a line of a file)
// made safe to show.
#pragma once
#include <string>

namespace pc {

// Writes `text` to standard output and flushes it. When the write or the
// flush fails (a full disk, a closed descriptor), says so on standard error
// ("encsim: cannot write standard output: No space left on device") and
// answers false: a script must not take lost output for an answer.
bool write_stdout(const std::string& text, const char* program);
// At the end: flushes standard output and reports, as write_stdout() does,
// any write to it that failed since the last report.
bool finish_stdout(const char* program);

// `text` fit to be shown on a terminal: every byte that is not printable
// ASCII (the ESC of an escape sequence, a C1 control, a line end) becomes
// '?', so that nothing from outside can act on the terminal.
std::string printable(const std::string& text);

}  // namespace pc

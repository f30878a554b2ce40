// Standard output of the port speed test. The program formats CP437 bytes;
// they are converted only here, to UTF-8 when the locale's character set is
// UTF-8, unchanged otherwise. Notices of the platform go to standard error.
#pragma once
#include <cstddef>

namespace pc {

void con_write(const char* cp437, size_t length);
void con_puts(const char* cp437);
void con_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void con_flush();
// At the end of the program: flushes standard output and says whether every
// write to it succeeded since the start. When one failed, `program` and the
// reason ("pexmo: cannot write standard output: No space left on device")
// go to standard error and the answer is false.
bool con_finish(const char* program);
// One key with echo: from a terminal, one key without waiting for Enter;
// otherwise one byte of standard input. -1 at end of input.
int con_read_key_echo();
// Whether standard output is a terminal (where a text that ends without a
// line end would leave the shell's prompt on its last line).
bool con_is_terminal();
// Tests: con_is_terminal() answers 1 (yes) or 0 (no); -1 asks again.
void con_set_terminal(int answer);
// Tests: force the output conversion (true = UTF-8) and capture the output.
void con_set_utf8(bool utf8);
void con_capture(bool on);
const char* con_captured();
void con_clear_captured();
// Tests: con_read_key_echo() takes its keys from `keys`, one byte each, and
// answers -1 once they are used up; nullptr reads standard input again.
void con_set_input(const char* keys);

}  // namespace pc

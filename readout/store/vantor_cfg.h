// vantor.cfg: the settings of functions_state.h as "key = value" lines under
// a comment header, beside encode.cfg. Read once at start, written at
// shutdown and whenever the tool table changes. Lines whose keys this
// program does not know, and lines it does not understand, are kept and
// written back as they were (trimmed), after the known keys.
#pragma once
#include <string>

inline constexpr const char* kVantorCfgName = "vantor.cfg";

// Reads the file into the records. A missing file is no trouble; a value
// that cannot be taken leaves its item at the default; of a key given more
// than once, the last line whose value can be taken wins. Answers the
// notice: one line for all values not taken (or why the file was not
// read), one for the keys given more than once, naming the line that
// wins; empty when there is nothing to tell.
std::string read_vantor_cfg();
// Writes the file through the same safe replacement as encode.cfg (mode,
// owner and links kept; replaced in one step or written in place). Answers
// false when it could not be written (and the errno value in `error`); the
// old file is then left as it was.
bool save_vantor_cfg(int* error = nullptr);

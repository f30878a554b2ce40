// vantor.cfg: the settings of functions_state.h as "key = value" lines under
// a comment header, beside encode.cfg. Read once at start, written at
// shutdown and whenever the tool table changes. Lines whose keys this
// program does not know are kept and written back as they were.
#pragma once
#include <string>

inline constexpr const char* kVantorCfgName = "vantor.cfg";

// Reads the file into the records. A missing file is no trouble; a value
// that cannot be taken leaves its item at the default. Answers the one
// notice line for all such values (or why the file was not read), empty
// when there is nothing to tell.
std::string read_vantor_cfg();
// Writes the file through the same safe replacement as encode.cfg (mode,
// owner and links kept; replaced in one step or written in place). Answers
// false when it could not be written (and the errno value in `error`); the
// old file is then left as it was.
bool save_vantor_cfg(int* error = nullptr);

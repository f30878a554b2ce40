// vantor.cfg: the settings of functions_state.h as "key = value" lines under
// a comment header, beside encode.cfg. Read once at start, written at
// shutdown and whenever the tool table changes. Lines whose keys this
// program does not know are kept and written back as they were.
#pragma once

// Reads the file into the records. A missing file says nothing; a value
// that cannot be taken leaves its item at the default, and the reading ends
// with one notice line for all such values.
void load_vantor_cfg();
// Writes the file through the same safe replacement as encode.cfg (mode,
// owner and links kept; replaced in one step or written in place). Answers
// false when it could not be written (and the errno value in `error`); the
// old file is then left as it was.
bool save_vantor_cfg(int* error = nullptr);
// The shutdown's save: a failure gives one line, "Cannot write VANTOR.CFG"
// with the file, its folder and the reason, after whatever encode.cfg's
// save said.
void save_vantor_cfg_at_shutdown();

// The settings file encode.cfg: 45 numbers, one a line, read once at start
// and written once at shutdown.
#pragma once

// Reads encode.cfg into the records; a missing file gives a message and a key
// wait and leaves every item at its default.
void load_settings();
// Writes encode.cfg from the records. The old file is replaced only once the
// new one is complete on disk; any failure gives "Cannot write ENCODE.CFG".
void save_settings();
// After a message about a settings file (encode.cfg and the files beside
// it): a line end and the line naming the file, the current folder and the
// reason (an errno value), where the message went (the screen, or standard
// error during a shutdown that a signal started).
void show_file_reason(const char* name, int error);

// What the person at the machine is told around the settings files: the
// messages and key waits of a load or a save of encode.cfg, vantor.cfg and
// vantor.state (the reading and writing itself: store/).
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

// Reads vantor.cfg; what could not be taken is told in one line.
void load_vantor_cfg();
// The shutdown's save: a failure gives one line, "Cannot write VANTOR.CFG"
// with the file, its folder and the reason, after whatever encode.cfg's
// save said.
void save_vantor_cfg_at_shutdown();
// The shutdown's last lines of vantor.log, and the notice of a failed
// write that waited for the start mode's screen.
void error_log_at_shutdown_and_tell();
// The shutdown's last write of vantor.state, and the notices of failed
// writes that waited for the start mode's screen.
void keep_state_at_shutdown_and_tell();

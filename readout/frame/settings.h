// The settings file encode.cfg: 45 numbers, one a line, read once at start
// and written once at shutdown.
#pragma once

// Reads encode.cfg into the records; a missing file gives a message and a key
// wait and leaves every item at its default.
void load_settings();
// Writes encode.cfg from the records. The old file is replaced only once the
// new one is complete on disk; any failure gives "Cannot write ENCODE.CFG".
void save_settings();

// encode.cfg: 45 numbers, one a line, read once at start and written once
// at shutdown. Reading and writing only: what the person at the machine is
// told about either is the frame's (frame/settings.h).
#pragma once

inline constexpr const char* kEncodeCfgName = "encode.cfg";

// Reads encode.cfg into the records. Answers 0, or the errno value that
// kept the file from being read (every item then stays at its default).
int read_encode_cfg();
// Writes encode.cfg from the records. The old file is replaced only once the
// new one is complete on disk. Answers 0, or the errno value of the failure
// (the old file then is left as it was).
int write_encode_cfg();

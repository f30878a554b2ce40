// The read-only files that ship with the program (the help text, the wiring
// notes). They are taken from the current directory when it holds them, so
// that a folder can carry its own, else from the data folder of the install
// tree that holds the running program.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace pc {

// The data folder of an install tree, from the path of one of its programs:
// `<prefix>/bin/vantor` gives `<prefix>/share/vantor` in the usual layout.
std::string data_dir_for(const std::string& program_path);
// The data folder beside the running program (from /proc/self/exe); empty
// when the program's path cannot be read.
std::string installed_data_dir();

// Opens a shipped file for reading: from the current directory as
// open_read() does, else from `data_dir` (the name matched the same way).
// nullptr when neither holds it, errno saying why (the current
// directory's reason when it has the file but it cannot be read).
std::FILE* open_data(const char* name, const std::string& data_dir);
std::FILE* open_data(const char* name);  // in installed_data_dir()
// The folders open_data(name) looks in, in order, for a message that names
// them.
std::vector<std::string> data_folders();

}  // namespace pc

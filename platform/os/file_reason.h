// The line that follows a message about a file the program could not read
// or write: which file, the folders it was looked for in, and why, e.g.
//
//   (encode.cfg in /home/ann/mill: Permission denied)
//   (quad.hlp in /home/ann, /usr/share/vantor: No such file or directory)
//
// The messages themselves stay as they are; this line comes after them.
#pragma once
#include <string>
#include <vector>

namespace pc {

// `error` is an errno value (0 reads as an input/output error). Control
// characters in a name or folder show as '?', so that a folder whose name
// holds a line end still gives one line.
std::string file_reason(const std::string& name, const std::vector<std::string>& folders, int error);
// The current folder as an absolute path, "." when it cannot be told.
std::string current_folder();

}  // namespace pc

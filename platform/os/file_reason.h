// The line that follows a message about a file the program could not read
// or write: which file, the folders it was looked for in, and why, e.g.
//
//   (encode.cfg in /home/ann/mill: Permission denied)
//   (quad.hlp in /home/ann, /usr/share/vantor: No such file or directory)
//
// The messages themselves stay as they are; this line comes after them.
// A folder under the home folder shows as "~/..."; a line longer than the
// screen's 80 columns is broken at a space, so that no word is cut.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace pc {

inline constexpr size_t kReasonWidth = 80;

// `text` broken into lines of at most `width` characters at spaces (a word
// longer than that after a '/').
std::string fit_width(const std::string& text, size_t width);

// `error` is an errno value (0 reads as an input/output error). Control
// characters in a name or folder show as '?', so that a folder whose name
// holds a line end still gives one line.
std::string file_reason(const std::string& name, const std::vector<std::string>& folders, int error);
// The current folder as an absolute path, "." when it cannot be told.
std::string current_folder();

}  // namespace pc

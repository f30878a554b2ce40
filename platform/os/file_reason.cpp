/*
 * Builds the one-line explanation after a file error from the name, the non-empty folders and the
 * errno text, and finds the current directory.
 */
#include "platform/os/file_reason.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc {
namespace {

std::string shown(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

}  // namespace

std::string file_reason(const std::string& name, const std::vector<std::string>& folders, int error) {
  std::string line = "(" + shown(name);
  // Becomes a comma after the first folder shown, so with none the " in " never appears.
  const char* joint = " in ";
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    line += joint + shown(folder);
    joint = ", ";
  }
  return line + ": " + std::strerror(error != 0 ? error : EIO) + ")";
}

std::string current_folder() {
  char path[4096];
  return ::getcwd(path, sizeof path) ? path : ".";
}

}  // namespace pc

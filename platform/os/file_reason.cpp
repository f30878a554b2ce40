#include "platform/os/file_reason.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

std::string shown(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

// A folder under the home folder as "~/...": the line stays short enough
// to read on a narrow screen.
std::string short_folder(const std::string& folder) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return folder;
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h.size() <= 1) return folder;
  if (folder == h) return "~";
  if (folder.compare(0, h.size(), h) != 0 || folder.size() <= h.size() || folder[h.size()] != '/') return folder;
  std::string out = "~";
  out.append(folder, h.size(), std::string::npos);
  return out;
}

// Where a line that is too long breaks: at the last space that leaves the
// part before it within `width`; a word longer than the whole width (a deep
// folder) after its last '/' that fits, and only where it has none, within
// the word.
size_t break_at(const std::string& line, size_t width) {
  const size_t space = line.rfind(' ', width);
  if (space != std::string::npos && space > 0) return space;
  const size_t slash = line.rfind('/', width - 1);
  if (slash != std::string::npos && slash > 0) return slash + 1;
  return width;
}

}  // namespace

std::string fit_width(const std::string& text, size_t width) {
  std::string out;
  std::string rest = text;
  while (rest.size() > width) {
    const size_t at = break_at(rest, width);
    out.append(rest, 0, at);
    out += '\n';
    rest.erase(0, rest[at] == ' ' ? at + 1 : at);
  }
  return out + rest;
}

std::string file_reason(const std::string& name, const std::vector<std::string>& folders, int error) {
  std::string line = "(";
  line += shown(name);
  const char* joint = " in ";
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    line += joint;
    line += shown(short_folder(folder));
    joint = ", ";
  }
  line += ": ";
  line += std::strerror(error != 0 ? error : EIO);
  line += ")";
  return fit_width(line, kReasonWidth);
}

std::string current_folder() {
  char path[4096];
  return ::getcwd(path, sizeof path) ? path : ".";
}

}  // namespace pc

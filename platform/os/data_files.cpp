// Shipped files: the current directory first, then the install tree's data
// folder, found from the running program's own path so that an install
// under any prefix (or a package unpacked anywhere) finds its files.
#include "platform/os/data_files.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/os/file_reason.h"
#include "platform/os/files.h"

#ifndef VANTOR_DATA_FROM_BIN
#define VANTOR_DATA_FROM_BIN "../share/vantor"
#endif

namespace pc {

std::string data_dir_for(const std::string& program_path) {
  if (program_path.empty()) return "";
  std::filesystem::path bin = std::filesystem::path(program_path).parent_path();
  return (bin / VANTOR_DATA_FROM_BIN).lexically_normal().string();
}

std::string installed_data_dir() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  return data_dir_for(std::string(path, static_cast<size_t>(n)));
}

std::FILE* open_data(const char* name, const std::string& data_dir) {
  if (!name) return nullptr;
  if (std::FILE* here = open_read(name)) return here;
  // A name with a folder in it means that folder and no other.
  if (data_dir.empty() || std::string(name).find('/') != std::string::npos) return nullptr;
  const int here_error = errno;
  std::FILE* there = open_read((data_dir + "/" + name).c_str());
  // A file that is there but cannot be read says more than one not found.
  if (!there && errno == ENOENT && here_error != ENOENT) errno = here_error;
  return there;
}

std::FILE* open_data(const char* name) { return open_data(name, installed_data_dir()); }

std::vector<std::string> data_folders() { return {current_folder(), installed_data_dir()}; }

}  // namespace pc

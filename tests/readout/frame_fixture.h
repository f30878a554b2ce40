// Shared by the frame tests: a fresh temporary working directory, the
// records at their defaults, an empty key queue and a clean screen.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "readout/state/state.h"

namespace frame_test {

// Thrown when a screen under test asks for a key the script did not give.
struct OutOfKeys : std::runtime_error {
  OutOfKeys() : std::runtime_error("the key script ran out") {}
};
inline void throw_out_of_keys() { throw OutOfKeys(); }

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("vantor-frame-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    pc::keyboard_clear();
    pc::set_empty_queue_handler(&throw_out_of_keys);
    pc::screen_reset();
    set_defaults();
  }
  void TearDown() override {
    pc::set_empty_queue_handler(nullptr);
    pc::keyboard_clear();
    std::filesystem::current_path(old_dir_);
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  // Names in the working directory.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path old_dir_, dir_;
};

}  // namespace frame_test

// Appending to a log file: created as other files are, lines kept in
// order, the move to one old generation at the size limit, the same rules
// as SafeReplace for links and permissions, and the writer thread's queue
// of appends beside its replacements.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "other_user.h"
#include "platform/os/files.h"
#include "platform/os/files_syscalls.h"
#include "platform/os/replace_later.h"

namespace {

using namespace pc;
namespace fs = std::filesystem;

class Append : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("vantor-append-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    restore_file_syscalls();
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  static void put(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static struct stat stat_of(const std::string& name) {
    struct stat st{};
    ::stat(name.c_str(), &st);
    return st;
  }
  fs::path saved_, dir_;
  mode_t old_umask_ = 022;
};

TEST_F(Append, CreatesThenAppendsInOrder) {
  EXPECT_EQ(append_file("log", "one\n", 1000, "log.1"), 0);
  EXPECT_EQ(append_file("log", "two\n", 1000, "log.1"), 0);
  EXPECT_EQ(get("log"), "one\ntwo\n");
  EXPECT_EQ(stat_of("log").st_mode & 07777, 0644u);
  EXPECT_FALSE(fs::exists("log.1"));
  // The case-insensitive match of the other files.
  put("LOG2", "old\n");
  EXPECT_EQ(append_file("log2", "new\n", 1000, "log2.1"), 0);
  EXPECT_EQ(get("LOG2"), "old\nnew\n");
}

TEST_F(Append, AtTheLimitTheLinesMoveToOneOldGeneration) {
  const std::string first(600, 'a'), second(300, 'b'), third(200, 'c');
  put("log", first);
  ASSERT_EQ(::chmod("log", 0640), 0);
  ASSERT_EQ(::link("log", "log-other-name"), 0);
  const ino_t inode = stat_of("log").st_ino;
  put("log.1", "a generation before\n");
  ASSERT_EQ(::chmod("log.1", 0600), 0);
  ASSERT_EQ(::link("log.1", "old-other-name"), 0);

  EXPECT_EQ(append_file("log", second, 1000, "log.1"), 0);  // 900: still room
  EXPECT_EQ(get("log"), first + second);
  EXPECT_EQ(append_file("log", third, 1000, "log.1"), 0);  // 1100: over
  EXPECT_EQ(get("log.1"), first + second);
  EXPECT_EQ(get("log"), third);
  // Both files keep what they were: inode, mode and other names.
  EXPECT_EQ(stat_of("log").st_ino, inode);
  EXPECT_EQ(stat_of("log").st_mode & 07777, 0640u);
  EXPECT_EQ(get("log-other-name"), third);
  EXPECT_EQ(stat_of("log.1").st_mode & 07777, 0600u);
  EXPECT_EQ(get("old-other-name"), first + second);
  // A text larger than the limit on an empty file is written whole.
  const std::string huge(1500, 'd');
  ASSERT_EQ(::truncate("log", 0), 0);
  EXPECT_EQ(append_file("log", huge, 1000, "log.1"), 0);
  EXPECT_EQ(get("log"), huge);
  EXPECT_EQ(get("log.1"), first + second);
}

TEST_F(Append, RefusesWhatSafeReplaceRefuses) {
  put("readonly", "kept\n");
  ASSERT_EQ(::chmod("readonly", 0444), 0);
  EXPECT_EQ(append_file("readonly", "x\n", 1000, "readonly.1"), EACCES);
  EXPECT_EQ(get("readonly"), "kept\n");
  fs::create_directory("folder");
  EXPECT_EQ(append_file("folder", "x\n", 1000, "folder.1"), EISDIR);
  // A link in a folder of the user's is followed to its file.
  fs::create_directory("elsewhere");
  put("elsewhere/target", "t\n");
  fs::create_symlink("elsewhere/target", "linked");
  EXPECT_EQ(append_file("linked", "u\n", 1000, "linked.1"), 0);
  EXPECT_EQ(get("elsewhere/target"), "t\nu\n");
  EXPECT_TRUE(fs::is_symlink("linked"));
}

// A link that another user planted in a shared sticky folder is not
// followed (needs root to give the link away).
TEST_F(Append, APlantedLinkIsNotFollowed) {
  if (!test_user::privileged()) GTEST_SKIP() << "a link of another user needs root";
  fs::create_directories("shared");
  ASSERT_EQ(::chmod("shared", 01777), 0);
  fs::create_directories("victim");
  ASSERT_EQ(::chown("victim", test_user::uid(), test_user::gid()), 0);
  put("victim/file", "mine\n");
  ASSERT_EQ(::chown("victim/file", test_user::uid(), test_user::gid()), 0);
  fs::create_symlink(dir_ / "victim/file", "shared/vantor.log");
  ASSERT_EQ(::lchown("shared/vantor.log", 4242, 4242), 0);
  const std::string failed = test_user::run([]() -> std::string {
    const int error = append_file("shared/vantor.log", "planted\n", 1000, "shared/vantor.log.1");
    return error == EACCES ? "" : "answered " + std::to_string(error);
  });
  EXPECT_EQ(failed, "");
  EXPECT_EQ(get("victim/file"), "mine\n");
}

long g_room = 0;
long short_disk_write(int fd, const void* data, size_t length) {
  if (g_room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  const size_t n = std::min(length, static_cast<size_t>(g_room));
  g_room -= static_cast<long>(n);
  return real_file_syscalls().write(fd, data, n);
}

TEST_F(Append, AFullDiskIsToldAndTheOldLinesStay) {
  put("log", "old line\n");
  g_room = 4;
  file_syscalls().write = short_disk_write;
  EXPECT_EQ(append_file("log", "a new line\n", 1000, "log.1"), ENOSPC);
  restore_file_syscalls();
  EXPECT_EQ(get("log").rfind("old line\n", 0), 0u);
  // A full disk while the old generation is written: nothing is emptied.
  put("log", std::string(900, 'o'));
  g_room = 10;
  file_syscalls().write = short_disk_write;
  EXPECT_NE(append_file("log", std::string(200, 'n'), 1000, "log.1"), 0);
  restore_file_syscalls();
  EXPECT_EQ(get("log").substr(0, 900), std::string(900, 'o'));
  EXPECT_FALSE(fs::exists("log.1"));
}

TEST_F(Append, TheWriterAppendsInOrderBesideAReplace) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(append_later("log", std::to_string(i) + "\n", 1'000'000, "log.1"));
    if (i % 10 == 0) replace_later("state", "state " + std::to_string(i) + "\n");
  }
  replace_later_finish();
  std::string want;
  for (int i = 0; i < 50; ++i) want += std::to_string(i) + "\n";
  EXPECT_EQ(get("log"), want);
  EXPECT_EQ(get("state"), "state 40\n");
  const AppendOutcome o = append_later_outcome();
  EXPECT_TRUE(o.ok);
  EXPECT_GE(o.done, 50u);
  // A file the writer may not write: the failure comes back.
  put("readonly", "");
  ASSERT_EQ(::chmod("readonly", 0444), 0);
  ASSERT_TRUE(append_later("readonly", "x\n", 1000, "readonly.1"));
  replace_later_finish();
  EXPECT_FALSE(append_later_outcome().ok);
  EXPECT_EQ(append_later_outcome().error, EACCES);
}

}  // namespace

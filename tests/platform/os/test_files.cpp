// Files in the current directory: the case-insensitive name match, reading
// without creating, and replacing a file so that every failure leaves the
// old one byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "other_user.h"
#include "platform/os/data_files.h"
#include "platform/os/files.h"
#include "platform/os/files_syscalls.h"

namespace {

using namespace pc;
namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    // Unique per run: test programs of several builds may run at once.
    dir_ = fs::temp_directory_path() /
           ("vantor-files-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    restore_file_syscalls();
    fs::current_path(saved_);
    fs::remove_all(dir_);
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
  static std::string read_all(std::FILE* f) {
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
  }
  // Names in the directory, so that a left-over temporary file shows.
  std::string listing() const {
    std::string out;
    for (const auto& entry : fs::directory_iterator(dir_)) out += entry.path().filename().string() + " ";
    return out;
  }
  fs::path saved_, dir_;
};

TEST_F(Files, NameMatchesCaseInsensitivelyWhenNoExactMatch) {
  put("ENCODE.CFG", "upper");
  put("Quad.HLP", "a");
  put("QUAD.hlp", "b");
  put("exact.txt", "e");
  put("EXACT.TXT", "E");
  struct Case {
    const char* name;
    const char* resolved;
  } cases[] = {
      {"encode.cfg", "ENCODE.CFG"}, {"ENCODE.CFG", "ENCODE.CFG"}, {"quad.hlp", "QUAD.hlp"},
      {"exact.txt", "exact.txt"},   {"Exact.Txt", "EXACT.TXT"},   {"missing.cfg", "missing.cfg"},
      {"encode.cf", "encode.cf"},   {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_name(c.name), c.resolved) << c.name;

  std::FILE* f = open_read("encode.cfg");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(read_all(f), "upper");
  std::fclose(f);
}

TEST_F(Files, OpenReadNeverCreatesAndOpensOnlyFiles) {
  EXPECT_EQ(open_read("encode.cfg"), nullptr);
  EXPECT_FALSE(fs::exists("encode.cfg"));
  fs::create_directory("quad.hlp");
  EXPECT_EQ(open_read("QUAD.HLP"), nullptr);
  EXPECT_EQ(open_read(nullptr), nullptr);
}

TEST(DataFiles, DataFolderIsShareVantorBesideTheProgramsFolder) {
  struct Case {
    const char* program;
    const char* data;
  } cases[] = {
      {"/usr/bin/vantor", "/usr/share/vantor"},
      {"/tmp/root/usr/local/bin/vantor", "/tmp/root/usr/local/share/vantor"},
      {"/opt/dro/bin/../bin/vantor", "/opt/dro/share/vantor"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(data_dir_for(c.program), c.data) << c.program;
  // The running test program has a path, so a data folder is always named.
  EXPECT_FALSE(installed_data_dir().empty());
}

// A shipped file in the current directory wins over the installed one; the
// installed one is found whatever the case of its name; a name with a folder
// is looked up there only.
TEST_F(Files, ShippedFilesComeFromHereThenFromTheDataFolder) {
  fs::create_directories("share/vantor");
  put("share/vantor/QUAD.HLP", "installed help");
  put("share/vantor/vantor.txt", "installed notes");
  put("vantor.txt", "local notes");
  const std::string data = (dir_ / "share/vantor").string();
  struct Case {
    const char* name;
    const char* contents;  // nullptr: not found
  } cases[] = {
      {"quad.hlp", "installed help"}, {"vantor.txt", "local notes"}, {"no_irq.gif", nullptr},
      {"sub/quad.hlp", nullptr},
  };
  for (const Case& c : cases) {
    std::FILE* f = open_data(c.name, data);
    if (!c.contents) {
      EXPECT_EQ(f, nullptr) << c.name;
      if (f) std::fclose(f);
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(read_all(f), c.contents) << c.name;
    std::fclose(f);
  }
  EXPECT_EQ(open_data("quad.hlp", ""), nullptr);
}

TEST_F(Files, OpenWriteCreatesOrReplacesTheMatchingName) {
  put("ENCODE.CFG", "old contents");
  std::FILE* f = open_write("encode.cfg");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(get("ENCODE.CFG"), "new");
  EXPECT_FALSE(fs::exists("encode.cfg") && get("encode.cfg") != "new");
  f = open_write("fresh.cfg");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists("fresh.cfg"));
}

std::string big_contents() {
  std::string s;
  for (int i = 0; s.size() < 20000; ++i) s += std::to_string(i * 7919) + "\r\n";
  return s;
}

TEST_F(Files, SafeReplaceWritesNewContentsKeepingModeAndName) {
  put("ENCODE.CFG", "old");
  fs::permissions("ENCODE.CFG", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string contents = big_contents();
  {
    SafeReplace out("encode.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fwrite(contents.data(), 1, contents.size(), out.file());
    EXPECT_EQ(get("ENCODE.CFG"), "old");  // nothing visible before the commit
    EXPECT_TRUE(out.commit());
    EXPECT_FALSE(out.commit());  // once only
  }
  EXPECT_EQ(get("ENCODE.CFG"), contents);
  EXPECT_EQ(fs::status("ENCODE.CFG").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(listing(), "ENCODE.CFG ");
}

TEST_F(Files, SafeReplaceCreatesAMissingFileAndFollowsALink) {
  {
    SafeReplace out("new.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("1\r\n2", out.file());
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(get("new.cfg"), "1\r\n2");
  EXPECT_TRUE((fs::status("new.cfg").permissions() & fs::perms::owner_write) != fs::perms::none);

  fs::create_directory("real");
  put("real/settings", "old");
  fs::create_symlink("real/settings", "encode.cfg");
  {
    SafeReplace out("encode.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("linked", out.file());
    EXPECT_TRUE(out.commit());
  }
  EXPECT_TRUE(fs::is_symlink("encode.cfg"));
  EXPECT_EQ(get("real/settings"), "linked");
}

TEST_F(Files, SafeReplaceWithoutCommitLeavesOldFile) {
  put("encode.cfg", "old");
  {
    SafeReplace out("encode.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("half written", out.file());
  }
  EXPECT_EQ(get("encode.cfg"), "old");
  EXPECT_EQ(listing(), "encode.cfg ");
}

// Faults put into the table: each replaces one call.
long g_written = 0;
long g_limit = 0;

long full_disk_write(int fd, const void* data, size_t length) {
  if (g_written >= g_limit) {
    errno = ENOSPC;
    return -1;
  }
  size_t room = static_cast<size_t>(g_limit - g_written);
  long n = real_file_syscalls().write(fd, data, length < room ? length : room);
  if (n > 0) g_written += n;
  return n;
}
int failing_fsync(int) {
  errno = EIO;
  return -1;
}
int failing_rename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}
int failing_close(int fd) {
  real_file_syscalls().close(fd);
  errno = EIO;
  return -1;
}
int failing_open(const char*, int, unsigned) {
  errno = EACCES;
  return -1;
}

TEST_F(Files, SafeReplaceFailureLeavesOldFileByteForByte) {
  struct Case {
    const char* name;
    void (*inject)();
    bool file_opens;
  } cases[] = {
      {"disk full at once", [] { g_limit = 0; file_syscalls().write = full_disk_write; }, true},
      {"disk full after 5000 bytes", [] { g_limit = 5000; file_syscalls().write = full_disk_write; }, true},
      {"disk full at the last byte", [] { g_limit = 19999; file_syscalls().write = full_disk_write; }, true},
      {"sync fails", [] { file_syscalls().fsync = failing_fsync; }, true},
      {"close fails", [] { file_syscalls().close = failing_close; }, true},
      {"rename fails", [] { file_syscalls().rename = failing_rename; }, true},
      {"temporary file cannot be made", [] { file_syscalls().open = failing_open; }, false},
  };
  const std::string old = "0\r\n1.25e-05\r\n128\r\n\xFF tail without line end";
  std::string contents = big_contents();
  contents.resize(20000);
  for (const Case& c : cases) {
    put("ENCODE.CFG", old);
    g_written = 0;
    c.inject();
    {
      SafeReplace out("encode.cfg");
      EXPECT_EQ(out.file() != nullptr, c.file_opens) << c.name;
      if (out.file()) std::fwrite(contents.data(), 1, contents.size(), out.file());
      EXPECT_FALSE(out.commit()) << c.name;
    }
    restore_file_syscalls();
    EXPECT_EQ(get("ENCODE.CFG"), old) << c.name;
    EXPECT_EQ(listing(), "ENCODE.CFG ") << c.name;
  }
}

// Who may write decides, not who can rename: a file that the user may not
// write stays byte for byte, and so does one that nobody may write even when
// root saves; where the replacement cannot be made (the directory, the
// owner) the file is written in place as a plain write would.
TEST_F(Files, SafeReplaceHonoursWhoMayWriteTheFile) {
  struct Case {
    const char* name;
    bool others_file;  // owned by root rather than by the saving user
    unsigned mode;
    bool directory_writable;
    bool opens, in_place;
    bool by_root = false;  // saved by the test's own user, root in CI
  } cases[] = {
      {"read-only file", false, 0444, true, false, false},
      {"unreadable file", false, 0000, true, false, false},
      {"read-only file saved by root", false, 0444, true, false, false, true},
      {"file with only an execute bit saved by root", false, 0111, true, false, false, true},
      {"another user's file", true, 0644, true, false, false},
      {"another user's file that all may write", true, 0666, true, true, true},
      {"directory that may not be written", false, 0644, false, true, true},
      {"file and directory writable", false, 0640, true, true, false},
  };
  const std::string old = "old contents, longer than the new ones\r\n0\r\n1\r\n";
  const std::string fresh = "1\r\n2";
  int row = 0;
  for (const Case& c : cases) {
    if (c.others_file && !test_user::privileged()) continue;  // cannot give a file away
    std::string dir = "case" + std::to_string(row++), path = dir + "/encode.cfg";
    fs::create_directory(dir);
    put(path, old);
    uid_t owner = c.others_file ? 0 : test_user::uid();
    gid_t group = c.others_file ? 0 : test_user::gid();
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << c.name;
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0) << c.name;
    // Writable: the user's own directory; else root's (or, for a user
    // without privileges, the user's own without write permission).
    uid_t dir_owner = c.directory_writable || !test_user::privileged() ? test_user::uid() : 0;
    ASSERT_EQ(::chown(dir.c_str(), dir_owner, test_user::gid()), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.directory_writable ? 0755 : 0555), 0);
    auto save = [&]() -> std::string {
      SafeReplace out(path.c_str());
      if ((out.file() != nullptr) != c.opens) return "opens is not as expected";
      if (!out.file()) return out.error() == EACCES ? "" : "the reason is not EACCES";
      std::fputs(fresh.c_str(), out.file());
      if (!out.commit()) return "commit failed";
      return out.in_place() == c.in_place ? "" : "in_place is not as expected";
    };
    std::string failed = c.by_root ? save() : test_user::run(save);
    EXPECT_EQ(failed, "") << c.name;
    EXPECT_EQ(get(path), c.opens ? fresh : old) << c.name;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "encode.cfg") << c.name;
  }
}

TEST_F(Files, SafeReplaceKeepsOwnerLinksAndFollowsADanglingLink) {
  // Another hard link to the file sees the new contents: written in place.
  put("encode.cfg", "old");
  fs::create_hard_link("encode.cfg", "other.cfg");
  {
    SafeReplace out("encode.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("new", out.file());
    EXPECT_TRUE(out.commit());
    EXPECT_TRUE(out.in_place());
  }
  EXPECT_EQ(get("other.cfg"), "new");

  // A link to a file not yet there makes the file and stays a link.
  fs::create_directory("real");
  fs::create_symlink("real/settings", "linked.cfg");
  {
    SafeReplace out("linked.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("made", out.file());
    EXPECT_TRUE(out.commit());
  }
  EXPECT_TRUE(fs::is_symlink("linked.cfg"));
  EXPECT_EQ(get("real/settings"), "made");

  // Saved by root, a user's file stays the user's, replaced in one step.
  if (!test_user::privileged()) return;
  put("users.cfg", "old");
  ASSERT_EQ(::chown("users.cfg", test_user::kNobody, test_user::kNogroup), 0);
  ASSERT_EQ(::chmod("users.cfg", 0640), 0);
  {
    SafeReplace out("users.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("new", out.file());
    EXPECT_TRUE(out.commit());
    EXPECT_FALSE(out.in_place());
  }
  struct stat st;
  ASSERT_EQ(::stat("users.cfg", &st), 0);
  EXPECT_EQ(st.st_uid, test_user::kNobody);
  EXPECT_EQ(st.st_gid, test_user::kNogroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A link in a folder that everyone may write and that has the sticky bit is
// followed, for reading and for saving, only when it belongs to the folder's
// owner or to the user saving; elsewhere any link is followed. The linked
// file is the saving user's own, so that only the rule can keep it.
TEST_F(Files, ALinkInAStickyFolderIsFollowedOnlyWhenItsOwnerIsTrusted) {
  constexpr uid_t kThirdUser = 4242;
  const uid_t root = 0;
  struct Case {
    const char* name;
    bool sticky;
    uid_t link_owner;  // test_user::uid() stands for the saving user
    bool dangling;
    bool followed;
  } cases[] = {
      {"sticky folder, link of the folder's owner", true, root, false, true},
      {"sticky folder, link of the user", true, test_user::uid(), false, true},
      {"sticky folder, link of a third user", true, kThirdUser, false, false},
      {"sticky folder, dangling link of a third user", true, kThirdUser, true, false},
      {"sticky folder, dangling link of the user", true, test_user::uid(), true, true},
      {"private folder, link of a third user", false, kThirdUser, false, true},
      {"private folder, dangling link of a third user", false, kThirdUser, true, true},
  };
  // The shared folder is root's as /tmp is (the user's own without privileges);
  // the private one the user's; the linked files in a folder of the user's
  // that nobody else may enter.
  fs::create_directories("shared");
  fs::create_directories("private");
  fs::create_directories("victim");
  ASSERT_EQ(::chmod("shared", 01777), 0);
  for (const char* dir : {"private", "victim"}) ASSERT_EQ(::chown(dir, test_user::uid(), test_user::gid()), 0);
  ASSERT_EQ(::chmod("victim", 0700), 0);
  const std::string old = "the user's own file";
  int row = 0;
  for (const Case& c : cases) {
    if (c.link_owner != ::geteuid() && !test_user::privileged()) continue;  // cannot give a link away
    std::string n = std::to_string(row++);
    std::string target = dir_.string() + "/victim/file" + n;
    std::string link = std::string(c.sticky ? "shared" : "private") + "/settings" + n + ".cfg";
    if (!c.dangling) {
      put(target, old);
      ASSERT_EQ(::chown(target.c_str(), test_user::uid(), test_user::gid()), 0);
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), c.link_owner, c.link_owner), 0) << c.name;
    std::string failed = test_user::run([&]() -> std::string {
      std::FILE* in = open_read(link.c_str());
      if (!c.followed && (in || errno != EACCES)) return "read through the link";
      if (c.followed && c.dangling != (in == nullptr)) return "not read through the link";
      std::string read = in ? read_all(in) : "";
      if (in) std::fclose(in);
      if (in && read != old) return "read '" + read + "'";
      SafeReplace out(link.c_str());
      if (!c.followed) return out.file() == nullptr && out.error() == EACCES ? "" : "saved through the link";
      if (!out.file()) return "not saved through the link";
      std::fputs("new", out.file());
      return out.commit() ? "" : "commit failed";
    });
    EXPECT_EQ(failed, "") << c.name;
    EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    if (c.followed)
      EXPECT_EQ(get(target), "new") << c.name;
    else if (c.dangling)
      EXPECT_FALSE(fs::exists(target)) << c.name;
    else
      EXPECT_EQ(get(target), old) << c.name;
  }
  // No temporary file left beside them.
  for (const auto& entry : fs::directory_iterator("victim"))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

int no_temporary_open(const char* path, int flags, unsigned mode) {
  if (std::string(path).find(".tmp") != std::string::npos) {
    errno = EACCES;
    return -1;
  }
  return real_file_syscalls().open(path, flags, mode);
}
int failing_ftruncate(int, long long) {
  errno = EIO;
  return -1;
}

// Written in place, a failure keeps what it can of the old file: the bytes
// not yet overwritten, and the old length until the new one is complete.
TEST_F(Files, SafeReplaceInPlaceKeepsWhatItCanOfTheOldFile) {
  std::string old = big_contents(), fresh = old;
  old.resize(20000);
  fresh.resize(25000);
  for (char& ch : fresh) ch = ch == '\n' ? '\n' : 'n';
  struct Case {
    const char* name;
    void (*inject)();
    bool commits;
    std::string after;
  } cases[] = {
      {"complete", [] {}, true, fresh},
      {"disk full after 5000 bytes", [] { g_limit = 5000; file_syscalls().write = full_disk_write; }, false,
       fresh.substr(0, 5000) + old.substr(5000)},
      {"cut to length fails", [] { file_syscalls().ftruncate = failing_ftruncate; }, false, fresh},
      {"sync fails", [] { file_syscalls().fsync = failing_fsync; }, false, fresh},
  };
  for (const Case& c : cases) {
    put("encode.cfg", old);
    g_written = 0;
    file_syscalls().open = no_temporary_open;
    c.inject();
    {
      SafeReplace out("encode.cfg");
      ASSERT_NE(out.file(), nullptr) << c.name;
      EXPECT_TRUE(out.in_place()) << c.name;
      std::fwrite(fresh.data(), 1, fresh.size(), out.file());
      EXPECT_EQ(out.commit(), c.commits) << c.name;
    }
    restore_file_syscalls();
    EXPECT_TRUE(get("encode.cfg") == c.after) << c.name;
    EXPECT_EQ(listing(), "encode.cfg ") << c.name;
  }
  // Shorter new contents are cut to their length.
  file_syscalls().open = no_temporary_open;
  {
    SafeReplace out("encode.cfg");
    ASSERT_NE(out.file(), nullptr);
    std::fputs("short", out.file());
    EXPECT_TRUE(out.commit());
  }
  EXPECT_EQ(get("encode.cfg"), "short");
}

// A save killed half way leaves its temporary file; the next start removes
// it, but not one whose process still runs, nor other names.
TEST_F(Files, StaleReplacementsAreRemoved) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string gone = ".ENCODE.CFG.tmp" + std::to_string(dead) + ".abc123";
  const std::string running = ".encode.cfg.tmp" + std::to_string(::getpid()) + ".abc123";
  put("encode.cfg", "kept");
  put(gone, "half");
  put(running, "half");
  put(".encode.cfg.tmpxyz", "not ours");
  put(".other.cfg.tmp" + std::to_string(dead) + ".abc123", "another file's");
  remove_stale_replacements("encode.cfg");
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(".encode.cfg.tmpxyz"));
  EXPECT_TRUE(fs::exists(".other.cfg.tmp" + std::to_string(dead) + ".abc123"));
  EXPECT_EQ(get("encode.cfg"), "kept");
}

}  // namespace

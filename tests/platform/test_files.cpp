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

#include "platform/data_files.h"
#include "platform/files.h"
#include "platform/files_syscalls.h"

namespace {

using namespace pc;
namespace fs = std::filesystem;

// Each test runs in a fresh directory of its own, made current because the helpers and the
// functions under test are given relative names.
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
  // The order matters. The real calls come back first, so a fault left by a test that stopped
  // early cannot reach the next one. The current directory moves out before dir_ is deleted, or
  // the next SetUp() would ask for the path of a directory that is gone.
  void TearDown() override {
    restore_file_syscalls();
    fs::current_path(saved_);
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the text is in the file on return.
  // Binary mode keeps line ends as given.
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
    // The directory gives its entries in no fixed order, so comparing the result with a fixed text
    // works only while one entry is expected, as in "ENCODE.CFG ".
    std::string out;
    for (const auto& entry : fs::directory_iterator(dir_)) out += entry.path().filename().string() + " ";
    return out;
  }
  fs::path saved_, dir_;
};

// An exact name wins. Among names that differ only in case, the expected one is first in byte
// order: QUAD.hlp before Quad.HLP, as 'U' is 0x55 and 'u' is 0x75. A name without a match comes
// back unchanged. The setup needs a case-sensitive file system, or exact.txt and EXACT.TXT would
// be one file.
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
  // On Linux fopen() opens a directory for reading without an error, so a null result here takes a
  // check of the file's type.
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
  // The file is in share/vantor but not in the current directory, so with an empty data folder it
  // must not be found.
  EXPECT_EQ(open_data("quad.hlp", ""), nullptr);
}

TEST_F(Files, OpenWriteCreatesOrReplacesTheMatchingName) {
  put("ENCODE.CFG", "old contents");
  std::FILE* f = open_write("encode.cfg");
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_EQ(get("ENCODE.CFG"), "new");
  // Where case counts, encode.cfg must not appear beside ENCODE.CFG. Where it does not, exists()
  // is true for the same file, which then has to hold the new text.
  EXPECT_FALSE(fs::exists("encode.cfg") && get("encode.cfg") != "new");
  f = open_write("fresh.cfg");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(fs::exists("fresh.cfg"));
}

// The numbers differ from line to line, so a lost, repeated or swapped block shows. The loop stops
// at 20002 bytes, the first length not below 20000.
std::string big_contents() {
  std::string s;
  for (int i = 0; s.size() < 20000; ++i) s += std::to_string(i * 7919) + "\r\n";
  return s;
}

TEST_F(Files, SafeReplaceWritesNewContentsKeepingModeAndName) {
  put("ENCODE.CFG", "old");
  // Mode 0640 is neither the 0600 of a mkstemp() file nor the common 0644, so the check below
  // shows that the old file's mode was carried over.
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
  // Renaming onto encode.cfg itself would put a plain file in the link's place, so the replacement
  // has to go to the link's target.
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
    // The end of the block destroys out without a commit, which has to remove the temporary file
    // as well as leave the old one.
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

// Acts as a disk with room for g_limit bytes, counted over all calls. With a limit of 5000 and
// writes of 4096, the first is whole, the second returns a short count of 904 and the third fails
// with ENOSPC. It writes through the real table, since the live one points back here.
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
// The descriptor is really closed before the error is reported, so the test leaks none.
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
  // Exactly 20000 bytes, so that the limit of 19999 fails on the very last one.
  contents.resize(20000);
  for (const Case& c : cases) {
    put("ENCODE.CFG", old);
    // The count runs on across cases; without this reset the later disk-full cases would start
    // with part of their room used up.
    g_written = 0;
    c.inject();
    {
      // The block keeps the fault in place while the destructor cleans up; the real calls return
      // only afterwards. The result of fwrite() is ignored because stdio may hold data back until
      // a flush, so commit() is what must report the failure, also when no file was opened.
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

}  // namespace

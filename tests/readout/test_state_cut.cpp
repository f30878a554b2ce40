// A write of the state file cut at every step of its sequence, as a power
// cut or a kill would cut it: the file on disk is always the old state or
// the new one, whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/os/files.h"
#include "platform/os/files_syscalls.h"
#include "platform/os/replace_later.h"
#include "readout/store/state_file.h"

namespace {

// Every call through the table counts as a step; the process ends right
// after step g_cut (a write cut there puts only half its bytes down).
int g_steps = 0;
int g_cut = 0;
std::vector<std::string> g_log;

void after_step(const char* name) {
  g_log.push_back(name);
  if (++g_steps == g_cut) _exit(3);
}

int cut_open(const char* path, int flags, unsigned mode) {
  const int fd = pc::real_file_syscalls().open(path, flags, mode);
  after_step(flags & O_DIRECTORY ? "open folder" : "open");
  return fd;
}
long cut_write(int fd, const void* data, size_t length) {
  if (g_steps + 1 == g_cut) {
    pc::real_file_syscalls().write(fd, data, length / 2);
    _exit(3);
  }
  const long n = pc::real_file_syscalls().write(fd, data, length);
  after_step("write");
  return n;
}
int cut_fsync(int fd) {
  const int r = pc::real_file_syscalls().fsync(fd);
  after_step("fsync");
  return r;
}
int cut_fchmod(int fd, unsigned mode) {
  const int r = pc::real_file_syscalls().fchmod(fd, mode);
  after_step("fchmod");
  return r;
}
int cut_rename(const char* from, const char* to) {
  const int r = pc::real_file_syscalls().rename(from, to);
  after_step("rename");
  return r;
}
int cut_close(int fd) {
  const int r = pc::real_file_syscalls().close(fd);
  after_step("close");
  return r;
}

void cutting_table() {
  pc::FileSyscalls& t = pc::file_syscalls();
  t.open = cut_open;
  t.write = cut_write;
  t.fsync = cut_fsync;
  t.fchmod = cut_fchmod;
  t.rename = cut_rename;
  t.close = cut_close;
}

std::string state_with(uint64_t sequence) {
  KeptState s{};
  s.sequence = sequence;
  s.axis[0].position = 1.0L / 3;
  return state_text(s);
}

using StateCut = frame_test::FrameTest;

TEST_F(StateCut, FileIsTheOldStateOrTheNewAfterACutAtAnyStep) {
  const std::string old_text = state_with(1), new_text = state_with(2);
  ASSERT_TRUE(pc::replace_now(kStateFileName, old_text));
  bool seen_new = false;
  int cut = 1;
  for (;; ++cut) {
    ASSERT_LT(cut, 100) << "the write never completed";
    const pid_t child = fork();
    if (child == 0) {
      g_steps = 0;
      g_cut = cut;
      cutting_table();
      _exit(pc::replace_now(kStateFileName, new_text) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string on_disk = frame_test::read_bytes(kStateFileName);
    ASSERT_TRUE(on_disk == old_text || on_disk == new_text) << "cut after step " << cut;
    if (seen_new) {
      ASSERT_EQ(on_disk, new_text) << "the old state came back after step " << cut;
    }
    seen_new = on_disk == new_text;
    if (WEXITSTATUS(status) == 0) break;
    ASSERT_EQ(WEXITSTATUS(status), 3) << "the write failed after step " << cut;
    if (seen_new) continue;
    ASSERT_TRUE(pc::replace_now(kStateFileName, old_text));  // each cut starts from the old file
  }
  EXPECT_TRUE(seen_new);
  EXPECT_GE(cut, 7) << "fewer steps than open, write, fsync, close, rename, folder";
  // What the cut writes left beside the file goes at the next start.
  pc::remove_stale_replacements(kStateFileName);
  EXPECT_EQ(entries(), std::vector<std::string>{kStateFileName});
}

// The order that makes the replacement survive a power cut: the contents
// synced before the rename, the folder synced after it.
TEST_F(StateCut, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
  ASSERT_TRUE(pc::replace_now(kStateFileName, state_with(1)));
  g_log.clear();
  g_steps = 0;
  g_cut = 0;
  cutting_table();
  const bool ok = pc::replace_now(kStateFileName, state_with(2));
  pc::restore_file_syscalls();
  ASSERT_TRUE(ok);
  auto at = [](const char* name, size_t from = 0) {
    return std::find(g_log.begin() + static_cast<long>(from), g_log.end(), name) - g_log.begin();
  };
  const long last_write = std::find(g_log.rbegin(), g_log.rend(), "write").base() - g_log.begin() - 1;
  const long sync = at("fsync"), rename = at("rename"), folder = at("open folder");
  const long folder_sync = at("fsync", static_cast<size_t>(folder));
  EXPECT_LT(last_write, sync);
  EXPECT_LT(sync, rename);
  EXPECT_LT(rename, folder);
  EXPECT_LT(folder_sync, static_cast<long>(g_log.size()));
}

}  // namespace

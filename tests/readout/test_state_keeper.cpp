#include <algorithm>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>

#include "frame_fixture.h"
#include "platform/os/files_syscalls.h"
#include "platform/os/notices.h"
#include "platform/os/replace_later.h"
#include "platform/pc/clock.h"
#include "platform/pc/io.h"
#include "platform/screen/headless.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/display/kept_notice.h"
#include "readout/display/readout_frame.h"
#include "readout/frame/main_menu.h"
#include "readout/screens/readout.h"
#include "readout/state/kept_writes.h"
#include "readout/store/state_file.h"
#include "readout/store/state_keeper.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

uint64_t g_now = 0;
uint64_t virtual_now() { return g_now; }

// One forward step on X, as the decoder makes it.
void step_x() {
  encoder_X += unit_X;
  // The older history entry is filled first, since the next line overwrites lastphase. The mask
  // below keeps phase in 0 to 3, so a step from 3 gives 0.
  counter_X.lastlastphase = counter_X.lastphase;
  counter_X.lastphase = counter_X.phase;
  counter_X.phase = static_cast<int16_t>((counter_X.phase + 1) & 3);
}

class KeeperTest : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    g_now = 1000 * kMs;
    pc::set_clock_source(virtual_now);
    keep_state_begin(0);
  }
  void TearDown() override {
    // A write still under way is finished while the test's own syscalls are in place, and only
    // then are the hooks removed.
    pc::replace_later_finish();
    pc::restore_file_syscalls();
    pc::set_clock_source(nullptr);
    FrameTest::TearDown();
  }
  // A tick at `ms` after the start, its write (if any) finished.
  static void tick_at(uint64_t ms) {
    // `ms` counts from the start and not from the previous tick, so successive calls must pass
    // rising values.
    g_now = 1000 * kMs + ms * kMs;
    keep_state_tick();
    pc::replace_later_finish();
  }
  // The file as it is now; sequence 0 when there is none.
  static KeptState on_disk() {
    KeptState s{};
    parse_state(frame_test::read_bytes(kStateFileName), s);
    return s;
  }
};

struct Change {
  const char* name;
  void (*act)();
  bool at_once;  // written without waiting for the half second
};
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class KeeperWrites : public KeeperTest, public ::testing::WithParamInterface<Change> {};

TEST_P(KeeperWrites, AtOnceAfterAHandChangeElseAtMostEveryHalfSecond) {
  tick_at(10);
  EXPECT_EQ(on_disk().sequence, 0u) << "nothing changed: nothing written";
  step_x();
  tick_at(100);
  ASSERT_EQ(on_disk().sequence, 1u);
  GetParam().act();
  tick_at(200);
  EXPECT_EQ(on_disk().sequence, GetParam().at_once ? 2u : 1u);
  // This is 499 ms after the write at 100, one short of the half second, so a change that has to
  // wait is still not on disk.
  tick_at(599);
  EXPECT_EQ(on_disk().sequence, GetParam().at_once ? 2u : 1u);
  // Both kinds of change are due again: the last write was at 100 or, after a hand change, at 200,
  // and half a second later is 600 or 700.
  tick_at(750);
  EXPECT_EQ(on_disk().sequence, GetParam().at_once ? 3u : 2u) << "X came to rest";
  EXPECT_EQ(on_disk().axis[0].at_rest, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, KeeperWrites,
    ::testing::Values(Change{"a_step", step_x, false},
                      Change{"zero_in_a_set", [] { mode_zero[2][1] = 0.25L; }, true},
                      Change{"set_switch", [] { mode = 1; }, true},
                      Change{"position_set", [] { set_position(2, 0.5L); }, true},
                      Change{"lash_value_only", [] { backlash_Z.value = 1; }, false}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(KeeperTest, EachWriteSaysWhichAxesWereAtRestAndShutdownLeavesAllAtRest) {
  step_x();
  tick_at(100);
  KeptState s = on_disk();
  EXPECT_EQ(s.axis[0].at_rest, 0);
  EXPECT_EQ(s.axis[1].at_rest, 1);
  EXPECT_EQ(s.axis[0].position, unit_X);
  step_x();
  // No tick and no replace_later_finish follow: the shutdown write must be complete when the call
  // returns, and must hold the second step, which no tick has seen.
  keep_state_at_shutdown();
  s = on_disk();
  EXPECT_EQ(s.axis[0].at_rest, 1);
  EXPECT_EQ(s.axis[0].position, 2 * unit_X);
  EXPECT_EQ(s.sequence, 2u);
}

int g_attempts = 0;
int full_disk_rename(const char*, const char*) {
  ++g_attempts;
  errno = ENOSPC;
  return -1;
}

TEST_F(KeeperTest, FailedWriteGivesOneNoticeAndIsRetriedLaterEachTime) {
  g_attempts = 0;
  pc::file_syscalls().rename = full_disk_rename;
  ::testing::internal::CaptureStderr();
  for (uint64_t ms = 100; ms <= 20'000; ms += 100) {
    step_x();
    tick_at(ms);
  }
  std::string said = ::testing::internal::GetCapturedStderr();
  std::replace(said.begin(), said.end(), '\n', ' ');  // a long reason line is broken at a space
  // Tries at 0.1 s, then 1, 2, 4 and 8 s later.
  EXPECT_EQ(g_attempts, 5);
  EXPECT_EQ(said.find("cannot write vantor.state"), said.rfind("cannot write vantor.state")) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  pc::restore_file_syscalls();
  for (uint64_t ms = 20'100; ms <= 40'000 && on_disk().sequence == 0; ms += 100) {
    step_x();
    tick_at(ms);
  }
  EXPECT_GT(on_disk().sequence, 0u) << "the write came back";
  const uint64_t first = on_disk().sequence;
  for (uint64_t ms = 40'100; ms <= 42'000; ms += 100) {
    step_x();
    tick_at(ms);
  }
  EXPECT_EQ(on_disk().sequence, first + 4) << "every half second again";
}

// With the screen up (standard error unseen), the notice of failing writes
// is on the screen and in the title while they fail.
class KeptNotice : public KeeperTest {
 protected:
  void SetUp() override {
    KeeperTest::SetUp();
    poll_state = SamplerState{};
    poll_state.last_byte = pc::in_byte(static_cast<uint16_t>(lpt_base));
    time_display = 1;
    pc::set_stderr_hidden(true);
    titles().clear();
    kept_notice_title("vantor: test", [](const std::string& t) { titles().push_back(t); });
    g_attempts = 0;
    pc::file_syscalls().rename = full_disk_rename;
  }
  void TearDown() override {
    kept_notice_title("", nullptr);
    pc::set_stderr_hidden(false);
    KeeperTest::TearDown();
  }
  static std::vector<std::string>& titles() {
    static std::vector<std::string> shown;
    return shown;
  }
  // One readout pass `ms` after the last, after the writes handed over so
  // far have finished.
  static void pass_after(uint64_t ms) {
    pc::replace_later_finish();
    g_now += ms * kMs;
    ASSERT_TRUE(readout_pass());
  }
};

TEST_F(KeptNotice, ReadoutRowAndTitleTellOfFailingWritesUntilOneSucceeds) {
  draw_readout_frame();
  draw_kept_notice(kReadoutNoticeRow);
  step_x();
  pass_after(100);  // hands the write over
  pass_after(20);   // its failure seen
  const std::string text = "Positions not kept: disk full";
  EXPECT_EQ(pc::screen_text(24, 1, 40), padded(std::string(5, ' ') + text, 40));
  EXPECT_EQ(pc::screen_attr(24, 6), 0x0C);  // light red on the readout's black
  ASSERT_FALSE(titles().empty());
  EXPECT_EQ(titles().back(), "vantor: test - positions not kept (disk full)");
  // Values are still written where they belong, in their own colours.
  EXPECT_EQ(pc::screen_text(10, 16, 6), "0.0010");

  pc::restore_file_syscalls();
  pass_after(1100);  // the retry, a second after the failure
  pass_after(20);
  EXPECT_EQ(pc::screen_text(24, 1, 40), std::string(40, ' '));
  EXPECT_EQ(titles().back(), "vantor: test");
  EXPECT_EQ(kept_writes.failing, 0);
}

int g_menu_calls = 0;
std::string g_failing_row, g_kept_row;

// The world while the menu waits for a key: time passes, X moves, writes
// finish; the disk is mended after half a second, and the menu left after
// three.
void menu_world() {
  ++g_menu_calls;
  g_now += 100 * kMs;
  step_x();
  pc::replace_later_finish();
  if (g_menu_calls == 5) {
    g_failing_row = pc::screen_text(22, 3, 76);  // within the frame
    pc::restore_file_syscalls();
  }
  if (g_menu_calls == 30) {
    g_kept_row = pc::screen_text(22, 3, 76);
    throw KeysRanOut{};
  }
}

TEST_F(KeptNotice, MenuRowTellsOfFailingWritesWhileTheMenuWaits) {
  g_menu_calls = 0;
  pc::set_empty_queue_handler(menu_world);
  EXPECT_THROW(main_menu(), KeysRanOut);
  const std::string text = "Positions not kept: disk full";
  EXPECT_EQ(g_failing_row, std::string(23, ' ') + text + std::string(24, ' '));
  EXPECT_EQ(g_kept_row, std::string(76, ' '));
  EXPECT_EQ(pc::screen_attr(22, 40) >> 4, 1) << "the menu's blue stays";
}

TEST_F(KeptNotice, ShutdownTellsTheLastStateOfTheWrites) {
  step_x();
  tick_at(100);
  tick_at(120);
  ASSERT_EQ(kept_writes.failing, 1);
  pc::restore_file_syscalls();
  std::string recovered = keep_state_at_shutdown();
  std::replace(recovered.begin(), recovered.end(), '\n', ' ');  // a long reason line is broken at a space
  EXPECT_NE(recovered.find("vantor: vantor.state could not be written from "), std::string::npos) << recovered;
  EXPECT_NE(recovered.find("; it is written again, and the positions are kept (vantor.state in "), std::string::npos)
      << recovered;
  EXPECT_NE(recovered.find("No space left on device"), std::string::npos) << recovered;
  EXPECT_EQ(recovered.find("until a write succeeds"), std::string::npos) << recovered;

  // Failing, written again, failing at the end: the last is told.
  keep_state_begin(on_disk().sequence);
  pc::file_syscalls().rename = full_disk_rename;
  step_x();
  tick_at(2000);
  tick_at(2020);
  pc::restore_file_syscalls();
  tick_at(3100);
  tick_at(3120);
  ASSERT_EQ(kept_writes.failing, 0);
  pc::file_syscalls().rename = full_disk_rename;
  std::string failing = keep_state_at_shutdown();
  std::replace(failing.begin(), failing.end(), '\n', ' ');
  EXPECT_NE(failing.find("cannot write vantor.state: the positions are not kept across a restart until a write "
                         "succeeds (vantor.state in "),
            std::string::npos)
      << failing;
  EXPECT_EQ(failing.find("written again"), std::string::npos) << failing;
}

}  // namespace

// The keyboard queue: order, extended codes, echo, the empty-queue handler
// and shutdown requests taken by key tests and reads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/os/shutdown.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace {

using namespace pc;

struct ScriptEnded : std::runtime_error {
  ScriptEnded() : std::runtime_error("no more keys") {}
};

class Keyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    keyboard_clear();
    screen_reset();
    set_empty_queue_handler([] { throw ScriptEnded(); });
    set_shutdown_hook(nullptr);
  }
  void TearDown() override {
    keyboard_clear();
    set_empty_queue_handler(nullptr);
    set_shutdown_hook(nullptr);
    screen_reset();
  }
};

TEST_F(Keyboard, CodesComeOutInOrderExtendedAsTwo) {
  EXPECT_FALSE(key_waiting());
  push_key('a');
  push_keys({0, 59, 27});
  push_text("x;");
  std::vector<int> got;
  while (key_waiting()) got.push_back(read_key());
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 59, 27, 'x', ';'}));
  EXPECT_THROW(read_key(), ScriptEnded);
}

TEST_F(Keyboard, KeyWaitingDoesNotConsumeAndClearEmpties) {
  push_key('q');
  EXPECT_TRUE(key_waiting());
  EXPECT_TRUE(key_waiting());
  EXPECT_EQ(read_key(), 'q');
  push_text("abc");
  keyboard_clear();
  EXPECT_FALSE(key_waiting());
  push_text("\xE9");  // a byte above 127 is one code, not negative
  EXPECT_EQ(read_key(), 0xE9);
}

TEST_F(Keyboard, EchoWritesAtTextPositionInCurrentColours) {
  set_video_mode(VideoMode::text40);
  text_color(14);
  text_background(1);
  set_position(5, 7);
  push_keys({'1', 0, 72, 8, '2', 13, '3'});
  std::vector<int> got;
  for (int i = 0; i < 7; ++i) got.push_back(read_key_echo());
  EXPECT_EQ(got, (std::vector<int>{'1', 0, 72, 8, '2', 13, '3'}));
  // "1", then "H" for the arrow's second code, backspace over it, "2";
  // Enter goes back to column 1, where "3" lands.
  EXPECT_EQ(screen_text(5, 1, 9), "3     12 ");
  EXPECT_EQ(screen_attr(5, 7), 0x1E);
  EXPECT_EQ(screen_attr(5, 1), 0x1E);
  EXPECT_EQ(position_col(), 2);
}

TEST_F(Keyboard, BlockedReadWakesOnPush) {
  set_empty_queue_handler(nullptr);
  std::atomic<int> got{-1};
  std::thread reader([&] { got = read_key(); });
  push_key('k');
  reader.join();
  EXPECT_EQ(got.load(), 'k');
}

std::atomic<int> g_hook_runs{0};
std::atomic<int> g_key_in_hook{0};
std::atomic<bool> g_waiting_in_hook{false};

void counting_hook() {
  ++g_hook_runs;
  EXPECT_TRUE(shutting_down());
  g_waiting_in_hook = key_waiting();
  // The shutdown never stops for a key: reads answer Esc at once, and a
  // new request while the hook runs does not run it again.
  request_shutdown();
  g_key_in_hook = read_key_echo();
}

TEST_F(Keyboard, ShutdownRequestIsTakenByKeyTestAndRead) {
  set_shutdown_hook(counting_hook);
  struct Case {
    const char* name;
    bool by_read;
  } cases[] = {{"key test", false}, {"blocking read", true}};
  for (const Case& c : cases) {
    g_hook_runs = 0;
    g_key_in_hook = 0;
    g_waiting_in_hook = false;
    request_shutdown();
    EXPECT_TRUE(shutdown_requested()) << c.name;
    if (c.by_read) {
      push_key('z');  // the hook runs before the queued key is read
      EXPECT_EQ(read_key(), 'z') << c.name;
    } else {
      EXPECT_FALSE(key_waiting()) << c.name;
    }
    EXPECT_EQ(g_hook_runs.load(), 1) << c.name;
    EXPECT_EQ(g_key_in_hook.load(), 27) << c.name;
    EXPECT_TRUE(g_waiting_in_hook.load()) << c.name;
    EXPECT_FALSE(shutting_down()) << c.name;
    EXPECT_FALSE(shutdown_requested()) << c.name;
  }
  EXPECT_EQ(screen_char(1, 1), ' ');  // the Esc answered in shutdown is not echoed
}

std::atomic<bool> g_hook_ran_on_reader{false};

TEST_F(Keyboard, RequestFromAnotherThreadWakesBlockedRead) {
  set_empty_queue_handler(nullptr);
  set_shutdown_hook([] { g_hook_ran_on_reader = read_key() == 27; });
  g_hook_ran_on_reader = false;
  std::thread reader([] {
    // Returns once the hook (run here, on the reading thread) is done and a
    // key arrives.
    EXPECT_EQ(read_key(), 'n');
  });
  request_shutdown();
  while (shutdown_requested()) std::this_thread::yield();
  push_key('n');
  reader.join();
  EXPECT_TRUE(g_hook_ran_on_reader.load());
}

TEST_F(Keyboard, EmptyQueueHandlerMayFeedKeys) {
  static int calls;
  calls = 0;
  set_empty_queue_handler([] {
    if (++calls > 2) throw ScriptEnded();
    push_key('0' + calls);
  });
  EXPECT_EQ(read_key(), '1');
  EXPECT_EQ(read_key(), '2');
  EXPECT_THROW(read_key(), ScriptEnded);
}

}  // namespace

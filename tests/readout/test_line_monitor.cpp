// The line monitor as the person at the machine sees it: opened by "w"
// from the main menu and from the readout, its rows, Esc back to each with
// their screens as they were, the E log page, and the wiring guide run on
// a simulated port that encsim moves (the scales on each other's pins).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

#include "frame_fixture.h"
#include "platform/pc/health.h"
#include "platform/screen/headless.h"
#include "readout/acquire/axis_ops.h"
#include "readout/frame/main_menu.h"
#include "readout/screens/line_monitor.h"
#include "readout/screens/readout.h"
#include "readout/store/error_log.h"
#include "sim_program.h"

namespace {

using frame_test::FrameTest;
using sim_program::Mode;
using sim_program::SimProgram;

// Waits (on a thread of its own) for the screen to show something, up to
// a few seconds.
bool shows(const std::function<bool()>& what, int seconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
bool row_starts(int row, const std::string& text) { return pc::screen_row(row).rfind(text, 0) == 0; }
bool monitor_shown() { return row_starts(1, " LINE MONITOR"); }

std::string all_rows() {
  std::string out;
  for (int r = 1; r <= 25; ++r) out += pc::screen_row(r) + "\n";
  return out;
}

class LineMonitorScreen : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    pc::set_empty_queue_handler(nullptr);  // the driver's keys come while the screens wait
    line_monitor_reset();
    time_display = 1;
    pc::health_reset();
    seat_samplers();  // on the lines as they read: nothing at 378h, all 1
    HandlerHeldOff off;
    line_counts_clear();
    e_ring_clear();
  }
  void TearDown() override {
    if (driver_.joinable()) driver_.join();
    FrameTest::TearDown();
  }
  void drive(std::function<void()> steps) { driver_ = std::thread(std::move(steps)); }
  std::thread driver_;
};

TEST_F(LineMonitorScreen, FromTheMenuAndBack) {
  std::string menu_before, monitor, menu_after;
  bool seen = false;
  uint8_t title_attr = 0, hint_attr = 0;
  drive([&] {
    if (!shows([] { return pc::screen_text(6, 28, 13) == "Read Encoders"; })) return pc::push_keys({27, 'y'});
    menu_before = all_rows();
    pc::push_key('w');
    // The first pass has drawn every row once the hints stand.
    seen = shows(monitor_shown) && shows([] { return row_starts(21, "Status pins"); });
    monitor = all_rows();
    title_attr = pc::screen_attr(1, 2);
    hint_attr = pc::screen_attr(21, 1);
    pc::push_key(27);
    shows([] { return pc::screen_text(6, 28, 13) == "Read Encoders"; });
    menu_after = all_rows();
    pc::push_keys({27, 'y'});
  });
  main_menu();
  ASSERT_TRUE(seen) << monitor;
  EXPECT_EQ(menu_after, menu_before);
  const auto row = [&](int r) { return monitor.substr(static_cast<size_t>(81 * (r - 1)), 80); };
  EXPECT_EQ(row(1).substr(0, 13), " LINE MONITOR");
  EXPECT_NE(row(1).find("polling "), std::string::npos) << row(1);
  EXPECT_NE(row(1).find(" reads/s"), std::string::npos) << row(1);
  EXPECT_EQ(row(2), padded("Pin Line      Carries  Lvl    Edges/s         Edges  High min   Low min", 80));
  EXPECT_EQ(row(3), padded("  2 D0        X A        1          0             0         -         -", 80));
  EXPECT_EQ(row(9).substr(0, 24), "  8 D6        spare     ");
  EXPECT_EQ(row(12).substr(0, 24), " 11 Busy      spare     ");
  EXPECT_EQ(row(15).substr(0, 24), " 15 nError    spare     ");
  EXPECT_EQ(row(16), padded("No E since start", 66) + "  (l: the log)");
  EXPECT_EQ(row(17), "Axis Phase    Steps/s     Peak/s    Jumps   Gaps   Rate  Start Merged       Safe");
  EXPECT_EQ(row(18), "X    3              0          0        0      0      0      0      0          -");
  EXPECT_EQ(row(25), padded("Esc back  g Find the scales  l E log  c clear hints  r record", 80));
  EXPECT_EQ(title_attr, 0x4E);  // yellow on red
  EXPECT_EQ(hint_attr, 0x0E);   // the hints: yellow on black
}

TEST_F(LineMonitorScreen, FromTheReadoutAndBack) {
  std::string before, after;
  bool seen = false;
  drive([&] {
    // Z's value is the last a pass writes.
    if (!shows([] { return pc::screen_text(14, 16, 6) == "0.0000"; })) return pc::push_key(27);
    before = all_rows();
    pc::push_key('w');
    seen = shows(monitor_shown);
    pc::push_key(27);
    shows([] { return pc::video_mode() == pc::VideoMode::text40 && pc::screen_text(14, 16, 6) == "0.0000"; });
    after = all_rows();
    pc::push_key(27);
  });
  readout();
  EXPECT_TRUE(seen);
  EXPECT_EQ(after, before);
  EXPECT_EQ(pc::video_mode(), pc::VideoMode::text40);
}

// r starts a capture into a file of its own in the current folder, and
// the title says so; r again ends it.
TEST_F(LineMonitorScreen, RecordKeyStartsAndEndsACapture) {
  std::string during, after;
  drive([&] {
    if (!shows(monitor_shown)) return pc::push_key(27);
    pc::push_key('r');
    shows([] { return pc::screen_text(1, 16, 14) == "Capturing into"; });
    during = pc::screen_text(1, 16, 29);
    pc::push_key('r');
    shows([] { return pc::screen_text(1, 16, 8) == "Captured"; });
    after = pc::screen_text(1, 16, 29);
    pc::push_keys({27, 27});
  });
  pc::push_key('w');
  readout();
  EXPECT_EQ(during.substr(0, 20), "Capturing into vanto") << during;
  EXPECT_EQ(after.substr(0, 19), "Captured, 0 dropped") << after;
  bool file = false;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    file = file || entry.path().extension() == ".vcd";
  EXPECT_TRUE(file);
}

TEST_F(LineMonitorScreen, TheELogPage) {
  error_log_begin();
  {
    HandlerHeldOff off;
    note_e(1, ERise::jump, 2.5L, 1, pc::clock_ns(), true);
  }
  std::string page;
  bool last_e = false;
  drive([&] {
    shows(monitor_shown);
    last_e = shows([] { return row_starts(16, "Last E: ") && pc::screen_row(16).find("Y  jump: both lines") != std::string::npos; });
    pc::push_key('l');
    shows([] { return row_starts(25, "Esc back  PgUp/PgDn page"); });  // the page's last row
    page = all_rows();
    pc::push_key(27);
    shows(monitor_shown);
    pc::push_key(27);
  });
  line_monitor();
  EXPECT_TRUE(last_e);
  EXPECT_NE(page.find("  Y  jump: both lines changed at once, at 2.5000, E 1"), std::string::npos) << page;
  EXPECT_NE(page.find("Esc back  PgUp/PgDn page"), std::string::npos);
  error_log_stop();
}

TEST_F(LineMonitorScreen, HintsAndTheirClear) {
  SimProgram program(Mode::interrupt);
  std::string hinted, cleared;
  drive([&] {
    shows(monitor_shown);
    program.encsim(sim_program::bytes(sim_program::repeated({1, 0}, 20)));
    // The hint with the count the monitor shows on X A's row, once all of
    // them are in (a busy machine may merge a few).
    shows([] {
      const std::string edges = pc::screen_text(3, 39, 13);
      const size_t first = edges.find_first_not_of(' ');
      return first != std::string::npos &&
             row_starts(21, "X: line B (pin 3) has not changed while line A changed " + edges.substr(first) +
                                " times: check the wire") &&
             edges.substr(first) == "40";
    }, 2);
    hinted = all_rows();
    pc::push_key('c');
    shows([] { return !row_starts(21, "X: "); });
    cleared = all_rows();
    pc::push_key(27);
  });
  line_monitor();
  // Told whole: broken at a space onto the next row.
  const size_t at = hinted.find("X: line B (pin 3) has not changed while line A changed ");
  ASSERT_NE(at, std::string::npos) << hinted;
  const std::string count = hinted.substr(at + 55, hinted.find(' ', at + 55) - at - 55);
  EXPECT_GE(std::stoi(count), 16) << hinted;
  EXPECT_NE(hinted.find(padded("X: line B (pin 3) has not changed while line A changed " + count +
                               " times: check the wire", 80) +
                        "\n" + padded("   on pin 3", 80) + "\n"),
            std::string::npos)
      << hinted;
  EXPECT_NE(hinted.find("Y: no line changes: no scale, no power, or other pins"), std::string::npos);
  EXPECT_EQ(cleared.find("X: line B"), std::string::npos) << cleared;
}

// The scales sit on each other's pins: the simulation's Y scale is on X's
// usual lines and its X scale on Y's, the latter wired the other way round.
TEST_F(LineMonitorScreen, TheGuideFindsAndStoresTheScales) {
  SimProgram program(Mode::polling);
  std::string offer, stored, stuck;
  std::atomic<bool> left{false};
  // Waits for row 21 to ask for `prompt`; what the screen showed when it
  // never did is kept for the failure message.
  const auto asked = [&](const std::string& prompt) {
    if (shows([&] { return pc::screen_row(21).find(prompt) != std::string::npos; })) return true;
    if (stuck.empty()) stuck = "waiting for \"" + prompt + "\":\n" + all_rows();
    return false;
  };
  // The simulation's axis `sim` moved by `steps` again and again until the
  // guide asks for something else: back and forth (`steps` 0), or one way.
  // Slowly (2 ms a step), as a hand does: a sampler slowed by a sanitizer
  // still follows, and the monitor's own redraws (the polling step's gaps)
  // lose nothing.
  const auto moves = [&](int sim, int steps, const std::string& prompt) {
    for (int i = 0; i < 400 && pc::screen_row(21).find(prompt) != std::string::npos; ++i) {
      program.sim().queue_move(sim, steps != 0 ? steps : i % 2 ? -20 : 20, 500);
      program.sim().wait_idle(sim);
    }
  };
  drive([&] {
    shows(monitor_shown);
    pc::push_key('g');
    asked("Move X back and forth now");
    moves(1, 0, "Move X back");
    if (asked("Move X in the + direction now")) moves(1, 8, "Move X in the + direction now");
    asked("Move Y back and forth now");
    moves(0, 0, "Move Y back");
    // Its + is the simulation's -.
    if (asked("Move Y in the + direction now")) moves(0, -8, "Move Y in the + direction now");
    asked("Move Z back and forth now");
    pc::push_key(27);  // Z skipped
    shows([] { return row_starts(24, "Store "); });
    offer = pc::screen_row(24);
    pc::push_key('y');
    shows([] { return row_starts(24, "Stored"); });
    stored = all_rows();
    pc::push_key('n');
    // Esc until the monitor is left, whatever step the guide stopped at.
    for (int i = 0; i < 8 && !left; ++i) {
      pc::push_key(27);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  // The monitor samples in this thread: polling mode.
  line_monitor();
  left = true;
  driver_.join();
  pc::keyboard_clear();  // a waiting key would stop the polling below at once
  EXPECT_EQ(stuck, "");
  EXPECT_EQ(offer, padded("Store X on 2,3, Y on 0,1 reversed? y/n", 80)) << stored;
  EXPECT_EQ(axis_lines[0], (AxisLines{2, 3}));
  EXPECT_EQ(axis_lines[1], (AxisLines{0, 1}));
  EXPECT_EQ(axis_lines[2], (AxisLines{4, 5}));
  EXPECT_EQ(counter_Y.direction, 1);
  EXPECT_EQ(counter_X.direction, 0);
  const std::string cfg = frame_test::read_bytes("vantor.cfg");
  EXPECT_NE(cfg.find("\nlines_x = 2,3\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\nlines_y = 0,1\n"), std::string::npos) << cfg;
  // The simulation's Y scale now moves X, and its X scale moves Y the
  // right way round: exactly, unless the sampler was held up (E rose).
  const long double x = read_position(1), y = read_position(2);
  const int32_t ex = read_errors(1), ey = read_errors(2);
  program.encsim({"move y 100 500", "move x -50 500"});
  if (read_errors(1) == ex) EXPECT_EQ(read_position(1) - x, 100);
  else EXPECT_GT(read_position(1) - x, 0);
  if (read_errors(2) == ey) EXPECT_EQ(read_position(2) - y, 50);
  else EXPECT_GT(read_position(2) - y, 0);
}

}  // namespace

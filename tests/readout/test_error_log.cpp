// The error log: a record for every rise of E from each place that raises
// one, the words of each kind, and the lines in vantor.log (the run's first
// line, folding above 50 a second, what a full ring could not keep, the
// newest 200 for the screen).
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame_fixture.h"
#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/pc/pic.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/frame/restore_positions.h"
#include "readout/state/e_records.h"
#include "readout/state/shared.h"
#include "readout/store/error_log.h"
#include "readout/store/state_keeper.h"

namespace {

// The data port is kBase and the control port kBase + 2. The mapped test devices answer 0xFF at
// the port between them.
constexpr uint16_t kBase = 0x2D4;  // a port of the test's own
// Phases in forward order. Neighbours differ in one bit, the wrap from 1 to 0 included, so a
// single step never changes both lines. Four steps come back to the same phase and cannot be told
// from none by the lines alone.
constexpr uint8_t kCycle[4] = {0, 2, 3, 1};

// Time moves only where a data read or a test adds to it, so the gap lengths expected below are
// exact.
uint64_t g_now = 1;
uint64_t virtual_now() { return g_now; }

// X one phase every `period` ns of the virtual clock, each read taking
// 1 us; the sampler pauses `pause` ns at the first read at or after
// `pause_at`.
struct Moving {
  // Tests set these after the bus has been mapped. That works because the bus holds a pointer to
  // the object and each read works out the phase afresh.
  uint64_t period = 4000, start = 10'000;
  int64_t steps = 0;
  uint64_t pause_at = 0, pause = 0;
  uint8_t status = 0x78;
  static uint8_t read(void* ctx, uint16_t port) {
    auto* m = static_cast<Moving*>(ctx);
    if (port == kBase + 2) return 0x10;
    if (port != kBase) return 0xFF;
    // The pause happens once and comes before the phase is computed, so this read sees the lines
    // as they stand after it.
    if (m->pause != 0 && g_now >= m->pause_at) {
      g_now += m->pause;
      m->pause = 0;
    }
    g_now += 1000;
    // The test against start comes first because the unsigned difference would wrap. With the
    // defaults, g_now = 18,500 gives 8,500 / 4,000 = 2 steps and phase kCycle[2] = 3; after the
    // last step the phase stays put.
    const int64_t done = g_now < m->start ? 0 : std::min<int64_t>(int64_t((g_now - m->start) / m->period), m->steps);
    return kCycle[done % 4];
  }
  static void write(void*, uint16_t, uint8_t) {}
};

class RaisePoints : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    // The port and unit are set after the defaults, so the test's own values stand whatever the
    // defaults are.
    set_defaults();
    lpt_base = kBase;
    unit_X = 1;
    poll_state = irq_state = SamplerState{};
    poll_watch = irq_watch = LossWatch{};
    g_now = 1;
    pc::set_clock_source(virtual_now);
    pc::keyboard_clear();
    pc::bus_map(kBase, 3, {Moving::read, Moving::write, nullptr, &moving});
    e_ring_clear();
  }
  // The bus points into this fixture, or into a local of the test that has just returned, so the
  // mapping must go before anything can read the port again.
  void TearDown() override {
    pc::bus_unmap(kBase, 3);
    pc::set_clock_source(nullptr);
  }
  // Runs 20 periods past the last step: 200 steps of 4,000 ns from 10,000 end at 890,000. The loop
  // ends only because data reads advance g_now.
  void poll_until_done() {
    while (g_now < moving.start + uint64_t(moving.steps + 20) * moving.period) poll_port(10);
  }
  // Reads record[0] upwards with no wrap, so it holds only while no more rises were written than
  // the ring has places.
  std::vector<ERise> kinds() const {
    std::vector<ERise> out;
    for (uint64_t i = 0; i < e_ring.written; ++i) out.push_back(e_ring.record[i].kind);
    return out;
  }
  Moving moving;
};

// The pause begins halfway through a phase, at 412,000 ns. The read before it sees step 100 and
// the read after it, 14 us later, step 104. Both are phase 0, so only the elapsed time can show
// that four steps were lost.
TEST_F(RaisePoints, AGapWhileMovingWithItsLength) {
  moving.steps = 200;
  moving.pause_at = moving.start + 100 * moving.period + 2000;
  moving.pause = 13'000;
  poll_until_done();
  const ERecord* gap = nullptr;
  for (uint64_t i = 0; i < e_ring.written; ++i)
    if (e_ring.record[i].kind == ERise::gap) gap = &e_ring.record[i];
  ASSERT_NE(gap, nullptr);
  const ERecord& r = *gap;
  EXPECT_EQ(r.axis, 0);
  EXPECT_TRUE(r.polling);
  EXPECT_EQ(r.detail_ns, 14'000u);  // the pause and its read
  // About 100 steps in (less the two that leaving a history of zeros costs).
  EXPECT_GE(r.position, 96);
  EXPECT_LE(r.position, 104);
}

TEST_F(RaisePoints, StepsAtReadsInARow) {
  moving.period = 1000;  // a phase at every read
  moving.steps = 50;
  poll_until_done();
  bool rate = false;
  for (ERise k : kinds()) rate = rate || k == ERise::rate;
  EXPECT_TRUE(rate);
  EXPECT_EQ(e_ring.record[e_ring.written - 1].detail_ns, 1000u);
}

// The last read before the pause falls about 2 us after start, with no step made yet. The next
// comes 15 us later at step 4, again phase 0. The axis still seems at rest, and the step after
// that looks like its first.
TEST_F(RaisePoints, AStartAGapCouldHide) {
  moving.steps = 200;
  moving.pause_at = moving.start + 2000;  // begins as the axis starts
  moving.pause = 14'000;
  poll_until_done();
  bool start = false;
  for (ERise k : kinds()) start = start || k == ERise::start;
  EXPECT_TRUE(start);
}

TEST_F(RaisePoints, EdgesMergedWhileTheHandlerWasHeldOff) {
  pc::pic_reset();
  pc::pic_raise(7);  // pending: every further edge merges
  uint8_t lines = 0;
  // Calls the handler directly instead of delivering the request. This device's reads take no
  // time, so the clock moves only by what the test adds.
  auto run = [&](int x) {
    lines = kCycle[x % 4];
    pc::bus_map(kBase, 3,
                {[](void* ctx, uint16_t port) -> uint8_t {
                   return port == kBase ? *static_cast<uint8_t*>(ctx) : port == kBase + 2 ? 0x10 : 0xFF;
                 },
                 Moving::write, nullptr, &lines});
    port_interrupt();
  };
  int x = 0;
  for (; x < 20; ++x) {
    g_now += 10'000;
    run(x + 1);
  }
  // From step 20 to 25 the phase goes from 0 to 2, which looks like one step. The four raises
  // below stand for the other four edges.
  x += 5;
  g_now += 50'000;
  for (int i = 0; i < 4; ++i) pc::pic_raise(7);
  run(x);
  // Drops the pending request so that it cannot reach a later test.
  pc::pic_reset();
  ASSERT_GE(e_ring.written, 1u);
  const ERecord& r = e_ring.record[e_ring.written - 1];
  EXPECT_EQ(r.kind, ERise::merged);
  EXPECT_EQ(r.edges, 4u);
  EXPECT_EQ(r.detail_ns, 50'000u);
  EXPECT_FALSE(r.polling);
}

class ErrorLog : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    e_ring_clear();
    error_log_begin();
  }
  static ERecord record(int axis, ERise kind, long double position, int32_t errors) {
    // The fixed 412,000 ns and 3 edges are the "412 us" and "3 edges" in the expected words.
    return {pc::clock_ns(), position, 412'000, 3, errors, static_cast<int8_t>(axis), kind, true};
  }
  static void leave(const ERecord& r) {
    // Keeps the handler held off until the record has been noted, at the end of this scope.
    HandlerHeldOff off;
    note_e(r.axis, r.kind, r.position, r.errors, r.at_ns, r.polling, r.detail_ns, r.edges);
  }
  static std::vector<std::string> file_lines() {
    std::vector<std::string> out;
    std::istringstream in(frame_test::read_bytes(kErrorLogName));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // As at shutdown: every record written.
  static void written() { error_log_at_shutdown(); }
};

TEST_F(ErrorLog, WordsOfEveryKind) {
  struct Case {
    ERise kind;
    bool polling;
    const char* words;
  } cases[] = {
      {ERise::jump, true, "jump: both lines changed at once"},
      {ERise::broken, true, "a change after a jump, not judged"},
      {ERise::gap, true, "gap of 412 us while moving (polling)"},
      {ERise::rate, true, "steps at two reads in a row, 412 us apart (polling)"},
      {ERise::start, false, "a start that a gap of 412 us could hide (interrupt)"},
      {ERise::merged, false, "3 edges merged over 412 us (interrupt)"},
      {ERise::stale, true, "stale after a restore from vantor.state"},
      {ERise::lines, true, "lines reassigned: counted on other lines until now"},
  };
  for (const Case& c : cases) {
    ERecord r = record(0, c.kind, 0, 1);
    r.polling = c.polling;
    EXPECT_EQ(rise_words(r), c.words);
  }
}

TEST_F(ErrorLog, LinesInTheFileAndOnTheScreen) {
  counter_Y.decimals = 3;
  leave(record(1, ERise::gap, 12.345L, 3));
  leave(record(0, ERise::jump, -0.5L, 1));
  written();
  const std::vector<std::string> lines = file_lines();
  ASSERT_EQ(lines.size(), 3u);
  const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_search(line, stamp)) << line;
  EXPECT_NE(lines[0].find("  vantor 3.02 started, port 378h"), std::string::npos) << lines[0];
  // The stamp takes 23 characters and two spaces follow, so the text starts at 25. Y shows the
  // three decimals set above.
  EXPECT_EQ(lines[1].substr(25), "Y  gap of 412 us while moving (polling), at 12.345, E 3");
  EXPECT_EQ(lines[2].substr(25), "X  jump: both lines changed at once, at -0.5000, E 1");
  // Newest first on the screen, without the start line.
  const auto& shown = error_log_lines();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].what, "X  jump: both lines changed at once, at -0.5000, E 1");
  // Skips the date and its space (11 characters) and takes the 12 of hh:mm:ss.mmm.
  EXPECT_EQ(shown[0].time_of_day, lines[2].substr(11, 12));
  // A later run appends, with its own first line.
  error_log_begin();
  leave(record(2, ERise::stale, 0, 1));
  written();
  const std::vector<std::string> again = file_lines();
  ASSERT_EQ(again.size(), 5u);
  EXPECT_NE(again[3].find("vantor 3.02 started"), std::string::npos);
}

TEST_F(ErrorLog, ManyInOneSecondAreFolded) {
  const uint64_t now = pc::clock_ns();
  for (int i = 0; i < 120; ++i) {
    ERecord r = record(0, ERise::jump, i, i + 1);
    r.at_ns = now;  // all in one second of wall-clock time
    leave(r);
    // Looks after 40, 80 and 120 records, so the count for the second has to carry over from one
    // look to the next.
    if (i % 40 == 39) error_log_tick();  // taken in several looks
  }
  written();
  const std::vector<std::string> lines = file_lines();
  // The start line, 50 jumps written singly and one line for the other 120 - 50 = 70. That line
  // carries the position and E of the last jump, i = 119.
  ASSERT_EQ(lines.size(), 1u + kMostLinesASecond + 1u);
  EXPECT_EQ(lines.back().substr(25), "X  70 more jumps in this second, the last at 119.0000, E 120");
}

TEST_F(ErrorLog, WhatTheFullRingCouldNotKeepIsCounted) {
  for (uint64_t i = 0; i < kERingSize + 7; ++i) {
    ERecord r = record(1, ERise::broken, 0, 1);
    // Ten a second stays below the folding limit, so the only summary line is the one for the lost
    // records. Nothing empties the ring during the loop, so exactly 7 find no place.
    r.at_ns = pc::clock_ns() - 30'000'000'000ull + i * 100'000'000ull;  // 10 a second
    leave(r);
  }
  written();
  const std::vector<std::string> lines = file_lines();
  ASSERT_EQ(lines.size(), 1u + kERingSize + 1u);
  EXPECT_EQ(lines.back().substr(25), "7 rises of E not recorded (too many at once)");
  EXPECT_EQ(error_log_lines().size(), kErrorLogShown);
  EXPECT_EQ(error_log_lines()[0].what, "7 rises of E not recorded (too many at once)");
}

TEST_F(ErrorLog, AFileThatMayNotBeWrittenIsTold) {
  frame_test::write_bytes(kErrorLogName, "");
  // The file must exist before its mode can be changed. The refusal depends on running as an
  // ordinary user, since root may write despite mode 0444.
  ASSERT_EQ(::chmod(kErrorLogName, 0444), 0);
  leave(record(0, ERise::jump, 0, 1));
  testing::internal::CaptureStderr();
  error_log_at_shutdown();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("vantor: cannot write vantor.log"), std::string::npos) << told;
  EXPECT_NE(error_log_failure().find("vantor.log not written"), std::string::npos);
  EXPECT_EQ(frame_test::read_bytes(kErrorLogName), "");
}

// A kept position that may be wrong raises E at the restore: recorded.
uint8_t zero_lines(void*, uint16_t port) { return port == kBase ? 0 : 0xFF; }

TEST_F(ErrorLog, StaleRestoreIsRecorded) {
  pc::bus_map(kBase, 3, {zero_lines, Moving::write, nullptr, nullptr});
  lpt_base = kBase;
  KeptState s = current_state();
  s.axis[2].at_rest = 0;  // Z was moving when written
  s.axis[2].position = 7;
  restore_positions(s);
  // Unmapped before the assertions, because a failed ASSERT returns at once and would leave the
  // port mapped.
  pc::bus_unmap(kBase, 3);
  // One record in all: X and Y, left as current_state gave them, raise nothing.
  ASSERT_EQ(e_ring.written, 1u);
  EXPECT_EQ(e_ring.record[0].kind, ERise::stale);
  EXPECT_EQ(e_ring.record[0].axis, 2);
  EXPECT_EQ(e_ring.record[0].position, 7);
}

}  // namespace

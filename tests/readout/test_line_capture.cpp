// The samplers' side of a capture: which reads leave a gap, and what the
// polling step leaves in the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/bus.h"
#include "platform/pc/clock.h"
#include "platform/screen/keyboard.h"
#include "readout/acquire/glitch_filter.h"
#include "readout/acquire/line_capture.h"
#include "readout/acquire/loss_watch.h"
#include "readout/acquire/sampler.h"
#include "readout/state/state.h"

namespace {

constexpr uint16_t kBase = 0x2D0;

// A watch whose last read ended a gap of `gap` after a read at 1 ms, with
// X last changed `changed_before` before that read at `period`.
LossWatch watch_with(uint64_t gap, uint64_t period, uint64_t changed_before, uint64_t merged = 0, int changed = 0) {
  LossWatch w{};
  w.reads = 10;
  w.gap = gap;
  w.last_read_at = 1'000'000 + gap;
  w.merged_now = merged;
  w.changed_now = changed;
  AxisWatch& x = w.axis[0];
  x.changed_read = 5;
  x.period = period;
  x.changed_at = 1'000'000 - changed_before;
  return w;
}

TEST(SamplingGap, ALateReadWhileAnAxisMoves) {
  struct Case {
    const char* name;
    LossWatch w;
    bool interrupts;
    uint64_t gap;
  } cases[] = {
      {"LongerThanAPeriod", watch_with(150'000, 100'000, 10'000), false, 150'000},
      {"ShorterThanAPeriod", watch_with(80'000, 100'000, 10'000), false, 0},
      {"AtRest", watch_with(5'000'000, 100'000, 300'000), false, 0},
      {"BelowTheFloor", watch_with(4'000, 1'000, 100), false, 0},
      {"InterruptNothingMerged", watch_with(150'000, 100'000, 10'000, 1, 1), true, 0},
      {"InterruptRequestServedLate", watch_with(150'000, 100'000, 10'000, 3, 1), true, 150'000},
  };
  for (Case& c : cases) {
    LossWatch& w = c.interrupts ? irq_watch : poll_watch;
    w = c.w;
    EXPECT_EQ(sampling_gap(w), c.gap) << c.name;
  }
  poll_watch = irq_watch = LossWatch{};
  EXPECT_EQ(sampling_gap(poll_watch), 0u);  // no reads yet
}

std::string file_of(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint64_t g_now = 1;
uint64_t virtual_now() { return g_now; }

// Data reads from a script of (clock step before the read, pins).
struct Script {
  std::vector<std::pair<uint64_t, uint8_t>> reads;
  size_t next = 0;
  static uint8_t read(void* ctx, uint16_t port) {
    auto* s = static_cast<Script*>(ctx);
    if (port != kBase) return port == kBase + 2 ? 0 : 0x78;
    const auto& r = s->reads[std::min(s->next, s->reads.size() - 1)];
    if (s->next < s->reads.size()) g_now += r.first;
    ++s->next;
    return r.second;
  }
  static void write(void*, uint16_t, uint8_t) {}
};

// X steps every 100 reads of 1 us; the sampler is away for 2 ms in the
// middle of the move, and the pulses of a glitch are in the file as read.
TEST(LineCapture, ThePollingStepLeavesChangesAndGaps) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("line-capture-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "poll.vcd").string();
  set_defaults();
  lpt_base = kBase;
  unit_X = 1;
  poll_state = irq_state = SamplerState{};
  poll_watch = irq_watch = LossWatch{};
  glitch_filter = GlitchFilter{};
  pc::keyboard_clear();
  g_now = 1'000'000;
  pc::set_clock_source(virtual_now);
  Script script;
  static constexpr uint8_t kCycle[4] = {0, 2, 3, 1};
  script.reads.push_back({1000, 0});  // seat_samplers' read
  script.reads.push_back({1000, 0});  // the capture's, at its start
  for (int step = 1; step <= 12; ++step) {
    for (int i = 0; i < 100; ++i) script.reads.push_back({1000, kCycle[step % 4]});
    if (step == 6) script.reads.push_back({2'000'000, kCycle[step % 4]});  // away 2 ms
  }
  script.reads.push_back({1000, 0x40});  // D6 alone
  for (int i = 0; i < 50; ++i) script.reads.push_back({1000, 0x40});
  pc::bus_map(kBase, 3, {Script::read, Script::write, nullptr, &script});
  seat_samplers();
  std::string why;
  ASSERT_TRUE(capture_begin(path, 0, kCaptureLimitBytes, why)) << why;
  while (script.next < script.reads.size()) poll_port(10);
  const std::string summary = capture_end();
  pc::bus_unmap(kBase, 3);
  pc::set_clock_source(nullptr);
  EXPECT_NE(summary.find("13 changes, 0 dropped"), std::string::npos) << summary << file_of(path);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string file = text.str();
  std::filesystem::remove_all(dir);
  EXPECT_NE(file.find("$comment mode polling $end"), std::string::npos);
  EXPECT_NE(file.find("\n$comment gap 2000 us $end\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("gap", file.find("gap 2000") + 1), std::string::npos) << "one gap only";
  EXPECT_NE(file.find("\n1'\n"), std::string::npos);  // D6
  EXPECT_EQ(encoder_X, 12);
}

}  // namespace

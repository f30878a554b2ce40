// The line monitor's hints: each rule of the table on looks made by hand
// (and the cases that must stay silent), then each one on lines that
// encsim drives, with the samplers counting in polling and interrupt mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readout/display/line_hints.h"
#include "sim_program.h"

namespace {

using sim_program::Mode;
using sim_program::SimProgram;

// A look with edges on data bits, axis changes and jumps, at `at_ns`.
struct Look {
  LineSnapshot s{};
  explicit Look(uint64_t at_ns) { s.at_ns = at_ns; }
  Look& edges(int bit, uint64_t n) {
    s.counts.line[bit].edges = n;
    return *this;
  }
  Look& axis(int a, uint64_t changes, uint64_t jumps, int64_t net) {
    s.counts.axis[a] = {changes, jumps, net};
    return *this;
  }
  // A few edges on both lines of the axes other than `a`: alive, and too
  // few for any rule.
  Look& others_alive(int a) {
    for (int o = 0; o < 3; ++o)
      if (o != a) edges(2 * o, 4).edges(2 * o + 1, 4).axis(o, 8, 0, 0);
    return *this;
  }
  Look& status(uint8_t low_seen, uint64_t reads) {
    s.counts.status_primed = reads != 0;
    s.counts.status_low_seen = low_seen;
    s.counts.status_reads = reads;
    return *this;
  }
};

std::vector<std::string> hints(const LineSnapshot& base, const LineSnapshot& now, const LineSnapshot& ago,
                               bool interrupt_mode = false) {
  return line_hints({base, now, ago, kUsualLines, interrupt_mode});
}

const std::string kDead = "X: line B (pin 3) has not changed while line A changed 412 times: check the wire on pin 3";
const std::string kJoined =
    "X: A and B change together (412 jumps): the two lines are joined, or the scale's outputs are not in quadrature";
const std::string kNoise = "Y: 3 200 edges a second at rest: noise, check the shield and the ground pins 18-25";
const std::string kSilentZ = "Z: no line changes: no scale, no power, or other pins";
const std::string kOpen = "Status pins 10, 11, 12, 13, 15 always 1: open inputs read 1";

TEST(LineHints, EachRuleOfTheTable) {
  const LineSnapshot zero{};
  struct Case {
    const char* name;
    Look now, ago;
    std::vector<std::string> want;
    bool interrupt_mode = false;
  };
  const uint64_t s = 1'000'000'000;
  std::vector<Case> cases = {
      {"a dead line", Look(2 * s).edges(0, 412).axis(0, 412, 0, 0).others_alive(0), Look(s).others_alive(0), {kDead}},
      {"joined lines", Look(2 * s).edges(0, 412).edges(1, 412).axis(0, 412, 412, 0).others_alive(0),
       Look(s).others_alive(0), {kJoined}},
      {"noise at rest", Look(2 * s).edges(2, 1700).edges(3, 1500).axis(1, 3200, 0, 1).others_alive(1),
       Look(s).others_alive(1), {kNoise}},
      {"noise over half a second counts a second's worth",
       Look(s + s / 2).edges(2, 900).edges(3, 700).axis(1, 1600, 0, -2).others_alive(1), Look(s).others_alive(1),
       {kNoise}},
      {"no line changes on Z while X moves",
       Look(2 * s).edges(0, 20).edges(1, 20).axis(0, 40, 0, 40), Look(2 * s).edges(0, 20).edges(1, 20).axis(0, 40, 0, 40),
       {kSilentZ.substr(0, 0) + "Y: no line changes: no scale, no power, or other pins", kSilentZ}},
      {"status lines that never read 0", Look(s).status(0x00, 50), Look(s), {kOpen}},
      {"in interrupt mode nAck carries the interrupt", Look(s).status(0x10, 50), Look(s),
       {"Status pins 11, 12, 15 always 1: open inputs read 1"}, true},
      // What must stay silent.
      {"a normal move", Look(2 * s).edges(0, 400).edges(1, 400).axis(0, 800, 0, 800).edges(2, 300).edges(3, 300)
                            .axis(1, 600, 0, -600).edges(4, 10).edges(5, 10).axis(2, 20, 0, 20),
       Look(s), {}},
      {"dither of two edges at rest", Look(2 * s).edges(0, 2).axis(0, 2, 0, 0), Look(s), {}},
      {"below the thresholds", Look(2 * s).edges(0, 15).edges(1, 20).edges(2, 62).edges(3, 1)
                                  .axis(0, 35, 7, 1).axis(1, 63, 0, 1).edges(4, 5).edges(5, 5),
       Look(s), {}},
      {"fast moving lines are no noise", Look(2 * s).edges(2, 5000).edges(3, 5000).axis(1, 10000, 0, 10000)
                                            .edges(0, 1).edges(1, 1).edges(4, 1).edges(5, 1),
       Look(s), {}},
      {"status lines not read", Look(s), Look(s), {}},
      {"a status line that read 0", Look(s).status(0xF8, 50), Look(s), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hints(zero, c.now.s, c.ago.s, c.interrupt_mode), c.want);
  }
}

// The strongest finding of an axis alone; and a clear (a new baseline)
// forgets what came before it.
TEST(LineHints, OneFindingPerAxisAndClear) {
  const uint64_t s = 1'000'000'000;
  const LineSnapshot zero{};
  // Joined and dead at once (B changed with A only at jumps): joined.
  Look both(2 * s);
  both.edges(0, 400).edges(1, 0).axis(0, 400, 400, 0).others_alive(0);
  EXPECT_EQ(hints(zero, both.s, Look(s).s), std::vector<std::string>{
                "X: A and B change together (400 jumps): the two lines are joined, or the scale's outputs are not in quadrature"});
  // A dead line also dithers like noise: the dead line is told.
  Look dead(2 * s);
  dead.edges(0, 400).axis(0, 400, 0, 0).others_alive(0);
  EXPECT_EQ(hints(zero, dead.s, Look(s).s).front().rfind("X: line B (pin 3)", 0), 0u);
  EXPECT_EQ(hints(zero, dead.s, Look(s).s).size(), 1u);
  // After a clear, only what changed since counts.
  EXPECT_TRUE(hints(dead.s, dead.s, dead.s).empty());
}


class DrivenHints : public ::testing::TestWithParam<Mode> {};

std::vector<std::string> look_now(const LineSnapshot& base, const LineSnapshot& ago, Mode mode) {
  return line_hints({base, take_line_snapshot(), ago, axis_lines, mode == Mode::interrupt});
}

bool has(const std::vector<std::string>& all, const std::string& one) {
  for (const std::string& h : all)
    if (h == one) return true;
  return false;
}

// The counts in a hint are what the samplers saw: on a busy machine the
// handler may come once for two quick changes (merged edges), or the
// polling step lose its processor for a moment, and a pair of changes back
// and forth is then not seen.
TEST_P(DrivenHints, DeadLine) {
  SimProgram program(GetParam());
  const LineSnapshot base = take_line_snapshot();
  ASSERT_EQ(program.encsim(sim_program::bytes(sim_program::repeated({1, 0}, 20))), 0);
  const LineSnapshot now = take_line_snapshot();
  const uint64_t seen = now.counts.line[0].edges;
  EXPECT_LE(seen, 40u);
  if (seen < kHintEdges) GTEST_SKIP() << "the samplers saw " << seen << " of 40 changes: held up too long here";
  const auto h = line_hints({base, now, base, axis_lines, GetParam() == Mode::interrupt});
  EXPECT_TRUE(has(h, "X: line B (pin 3) has not changed while line A changed " + std::to_string(seen) +
                         " times: check the wire on pin 3"))
      << testing::PrintToString(h);
}

TEST_P(DrivenHints, JoinedLines) {
  SimProgram program(GetParam());
  const LineSnapshot base = take_line_snapshot();
  ASSERT_EQ(program.encsim(sim_program::bytes(sim_program::repeated({3, 0}, 20))), 0);
  const LineSnapshot now = take_line_snapshot();
  const uint64_t jumps = now.counts.axis[0].jumps;
  EXPECT_LE(jumps, 40u);
  if (jumps < kHintJumps) GTEST_SKIP() << "the samplers saw " << jumps << " of 40 jumps: held up too long here";
  const auto h = line_hints({base, now, base, axis_lines, GetParam() == Mode::interrupt});
  EXPECT_TRUE(has(h, "X: A and B change together (" + std::to_string(jumps) +
                         " jumps): the two lines are joined, or the scale's outputs are not in quadrature"))
      << testing::PrintToString(h);
}

TEST_P(DrivenHints, NoLineChanges) {
  SimProgram program(GetParam());
  const LineSnapshot base = take_line_snapshot();
  // X and Y forward together, Z standing.
  ASSERT_EQ(program.encsim(sim_program::bytes(sim_program::repeated({0x0A, 0x0F, 0x05, 0x00}, 10))), 0);
  const auto h = look_now(base, base, GetParam());
  EXPECT_EQ(h, std::vector<std::string>{kSilentZ}) << testing::PrintToString(h);
}

TEST_P(DrivenHints, OpenStatusInputs) {
  SimProgram program(GetParam());
  {
    HandlerHeldOff off;
    watch_status_lines = 1;
  }
  const LineSnapshot base = take_line_snapshot();
  ASSERT_EQ(program.encsim({"move x 40 4000"}), 0);
  const auto h = look_now(base, base, GetParam());
  const std::string want = GetParam() == Mode::polling
                               ? kOpen
                               : "Status pins 11, 12, 13, 15 always 1: open inputs read 1";
  EXPECT_TRUE(has(h, want)) << testing::PrintToString(h);
}

INSTANTIATE_TEST_SUITE_P(BothSamplers, DrivenHints, ::testing::Values(Mode::polling, Mode::interrupt),
                         [](const auto& p) { return std::string(sim_program::mode_name(p.param)); });

// A glitch lasts about a microsecond: gone before a handler would read,
// seen by the polling step at its read rate.
TEST(DrivenNoise, GlitchesAtRestArePolledAsNoise) {
  SimProgram program(Mode::polling);
  // Y's B line has moved once, so the glitches on its A line are no dead B.
  ASSERT_EQ(program.encsim({"move y 10 2000", "move y -10 2000"}), 0);
  const LineSnapshot ago = take_line_snapshot();
  ASSERT_EQ(program.encsim(std::vector<std::string>(200, "glitch y")), 0);
  const LineSnapshot now = take_line_snapshot();
  // A sampler kept slow (a sanitizer, a busy machine) misses most pulses of
  // a microsecond: then this machine cannot show it.
  const double rate = per_second(now.counts.line[2].edges, ago.counts.line[2].edges, now.at_ns, ago.at_ns);
  if (rate < kHintNoiseEdges)
    GTEST_SKIP() << "the polling step saw " << rate << " glitch edges a second: too slow here to tell noise";
  const auto h = line_hints({LineSnapshot{}, now, ago, axis_lines, false});
  bool noise = false;
  for (const std::string& one : h)
    noise = noise || (one.rfind("Y: ", 0) == 0 &&
                      one.find(" edges a second at rest: noise, check the shield and the ground pins 18-25") !=
                          std::string::npos);
  EXPECT_TRUE(noise) << testing::PrintToString(h);
}

}  // namespace

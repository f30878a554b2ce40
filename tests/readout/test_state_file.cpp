/*
 * Checks the text form of the kept machine state: state_text writes a record, parse_state reads it
 * back or returns a refusal, and refusal_reason puts that refusal into words. The tests start
 * mostly from one filled-in record, change a field or damage the text, and compare what comes
 * back. Real numbers are compared by their bits where rounding could hide a loss. Tests that edit
 * the text and mean to get past the checksum work out a new one, so that the refusal comes from
 * the check they are after.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "readout/store/state_file.h"

namespace {

// A state with something in every field, so that a field lost on the way
// shows.
KeptState busy_state() {
  // The braces zero what is not set below, including the pattern fields, which the pattern cases
  // fill in for themselves. The values must stay inside the accepted ranges, because the refusal
  // tests spoil one field of this state and expect that field to be the cause.
  KeptState s{};
  s.sequence = 41;
  s.saved_at = 1766337600;
  s.mode = 3;
  s.active_tool = 12;
  // Twelve different values, from 1.25 at [0][0] to 5 + 2/3 at [3][2], so two swapped entries
  // cannot pass for each other.
  for (int m = 0; m < 4; ++m)
    for (int a = 0; a < 3; ++a) s.mode_zero[m][a] = (m + 1) * 1.25L + a / 3.0L;
  for (int a = 0; a < 3; ++a) {
    AxisKept& k = s.axis[a];
    k.position = 12.3456789L + a / 7.0L;
    // Gives -2, -1 and 0 for the three axes, so the sign is exercised too.
    k.revolutions = static_cast<int16_t>(a - 2);
    k.errors = 7 + a;
    for (int set = 0; set < 5; ++set) k.error_base[set] = set * (a + 1);
    // The three phases differ from one another, so a mix-up between them shows, and all lie in the
    // accepted 0 to 3.
    k.phase = 2;
    k.lastphase = 0;
    k.lastlastphase = 1;
    k.lash_value = k.position - 0.01L;
    k.lash_tension = 1;
    k.lash_rightleft = 0;
    k.lash_history = {1.5L, 1.25L, 1.0L, 0.75L};
    // The cast widens the double 0.001, whose bits are not those of 0.001L; the text has to carry
    // that rounding unchanged.
    k.unit = (long double)0.001;
    k.direction = 1;
    k.rotary = 0;
    k.counts_360 = 720;
    k.at_rest = static_cast<int16_t>(a != 1);
  }
  return s;
}

// Compares the 10 bytes that hold an x87 long double and leaves out the padding after them, whose
// content is not defined. Unlike ==, it tells -0.0 from 0.0.
bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

// One case: a name for the test report and an edit made to busy_state(). The edit is a plain
// function pointer, so the lambdas below must not capture anything.
struct RoundTrip {
  const char* name;
  void (*change)(KeptState&);
};
// GoogleTest finds this by argument-dependent lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class StateRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(StateRoundTrip, ComesBackExactly) {
  KeptState s = busy_state();
  GetParam().change(s);
  const std::string text = state_text(s);
  KeptState back{};
  ASSERT_EQ(parse_state(text, back), StateRefusal::none) << text;
  // Writing the parsed record again must give the same text, which covers every field the text
  // holds without listing them here.
  EXPECT_EQ(state_text(back), text);
  for (int a = 0; a < 3; ++a) {
    EXPECT_TRUE(same_bits(back.axis[a].position, s.axis[a].position)) << "axis " << a;
    EXPECT_TRUE(same_bits(back.axis[a].lash_value, s.axis[a].lash_value)) << "axis " << a;
  }
  for (int m = 0; m < 4; ++m)
    for (int a = 0; a < 3; ++a) EXPECT_TRUE(same_bits(back.mode_zero[m][a], s.mode_zero[m][a]));
  EXPECT_EQ(back.sequence, s.sequence);
  EXPECT_EQ(back.mode, s.mode);
  EXPECT_TRUE(same_state(back, s));
  // Moves the position up by the smallest possible amount. The target 1e10 only sets the direction
  // and lies above the positions used in the cases. This shows that same_state does not compare
  // with a tolerance or through a double.
  back.axis[2].position = std::nextafter(back.axis[2].position, 1e10L);
  EXPECT_FALSE(same_state(back, s)) << "the lowest bit of a position";
}

INSTANTIATE_TEST_SUITE_P(
    States, StateRoundTrip,
    ::testing::Values(
        RoundTrip{"all_zero", [](KeptState& s) { s = KeptState{}; }},
        RoundTrip{"every_set", [](KeptState& s) { s.mode = 4; }},
        RoundTrip{"reals_beyond_double",
                  [](KeptState& s) {
                    // A third has no exact binary form and fills the long double's 64-bit
                    // significand, so a trip through double would lose its low bits.
                    s.axis[0].position = 1.0L / 3;
                    // Equal to 0 under ==; only same_bits notices a lost sign.
                    s.axis[1].position = -0.0L;
                    // The smallest positive value, far below what a double can hold; together with
                    // max and -min below it covers the ends of the exponent range.
                    s.axis[2].position = std::numeric_limits<long double>::denorm_min();
                    s.mode_zero[3][2] = std::numeric_limits<long double>::max();
                    s.mode_zero[0][0] = -std::numeric_limits<long double>::min();
                  }},
        RoundTrip{"rotary_with_revolutions",
                  [](KeptState& s) {
                    s.axis[2].rotary = 1;
                    s.axis[2].unit = 1;
                    // The largest 32-bit count, next to the lowest 16-bit revolution count on the
                    // line below.
                    s.axis[2].counts_360 = 2147483647;
                    s.axis[2].revolutions = -32768;
                    s.axis[2].position = 719;
                  }},
        RoundTrip{"bolt_circle_at_hole_5",
                  [](KeptState& s) {
                    s.pattern_kind = kCirclePattern;
                    s.circle = {1.5L, -2.25L, 100.0L / 3, 8, 22.5L, -270};
                    // The circle has 8 holes, and the current hole must lie in 1 to 8.
                    s.hole = 5;
                  }},
        RoundTrip{"line_of_holes",
                  [](KeptState& s) {
                    s.pattern_kind = kLinePattern;
                    s.line = {0.1L, 0.2L, 30, 12.7L, 32767};
                    // The hole equals the count, and both sit at the top of the accepted range,
                    // 32767.
                    s.hole = 32767;
                  }},
        RoundTrip{"line_by_its_length",
                  [](KeptState& s) {
                    s.pattern_kind = kLinePattern;
                    // The values agree with one another: 5 holes leave 4 gaps, and 4 gaps of 20
                    // make the length of 80.
                    s.line = {0, 0, 45, 20, 5, 1, 80};
                    s.hole = 2;
                  }},
        RoundTrip{"grid_at_hole_9",
                  [](KeptState& s) {
                    s.pattern_kind = kGridPattern;
                    s.grid = {10, 20, 3, 4, 12.5L, 1.0L / 3, -30};
                    s.hole = 9;
                  }},
        RoundTrip{"arc_by_cusp_at_step_40",
                  [](KeptState& s) {
                    s.pattern_kind = kArcPattern;
                    // 90/56 has no exact binary form, so the step also tests that the digits
                    // written are enough.
                    s.arc = {-10, 5, 25, 0, 90, 1, 10, 1, 90.0L / 56, 0.01L};
                    s.hole = 41;
                  }},
        RoundTrip{"backlash_on_moving",
                  [](KeptState& s) {
                    // 1e-4000 would become 0 in a double but is an ordinary long double.
                    s.axis[0].lash_history = {0.1L, -0.2L, 1e-4000L, 7};
                    s.axis[0].at_rest = 0;
                    // The lowest int, written as a subtraction because the literal 2147483648 does
                    // not fit an int.
                    s.axis[0].errors = -2147483647 - 1;
                  }}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(StateFile, RefusesWhatIsNotASoundStateFile) {
  const std::string good = state_text(busy_state());
  std::string flipped_version = good;
  // Swaps 11 characters for 11 and leaves the old checksum in place. The expected unknown_version
  // therefore means the version is judged before the checksum; otherwise a later file would be
  // reported as damaged.
  flipped_version.replace(flipped_version.find("version = 1"), 11, "version = 2");
  struct Case {
    const char* name;
    std::string text;
    StateRefusal refusal;
  } cases[] = {
      {"empty", "", StateRefusal::empty},
      {"settings file", "888\r\n10\r\n0.001\r\n", StateRefusal::foreign},
      {"no version", "vantor.state\nsequence = 1\n", StateRefusal::foreign},
      {"later version", flipped_version, StateRefusal::unknown_version},
      {"last line without its end", good.substr(0, good.size() - 1), StateRefusal::damaged},
      {"a line twice", good.substr(0, good.find("mode =")) + good.substr(good.find("sequence =")),
       StateRefusal::damaged},
      {"text after the checksum", good + "x = 1\n", StateRefusal::damaged},
      {"the header line alone", "vantor.state\n", StateRefusal::cut_short},
      {"the header without its line end", "vantor.state", StateRefusal::cut_short},
      {"cut at a line's end", good.substr(0, good.find("tool =")), StateRefusal::cut_short},
  };
  for (const Case& c : cases) {
    KeptState s = busy_state();
    // 99 differs from the 41 in the good text, so a parser that filled in the record before
    // refusing would be caught.
    s.sequence = 99;
    EXPECT_EQ(parse_state(c.text, s), c.refusal) << c.name;
    EXPECT_EQ(s.sequence, 99u) << c.name << ": a refused file changed the record";
    EXPECT_FALSE(refusal_reason(c.refusal, c.text).empty()) << c.name;
  }
  // The reason has to quote the version found, which is why refusal_reason is given the text as
  // well as the refusal.
  EXPECT_NE(refusal_reason(StateRefusal::unknown_version, flipped_version).find("2"), std::string::npos);
}

// A file of the version before grids and arcs (without their keys, nor
// the line's length) reads, with those fields 0.
TEST(StateFile, ReadsAFileWithoutTheLaterKeys) {
  KeptState s = busy_state();
  // An active line makes hole 3 valid and puts real values in the line keys that the older file
  // keeps.
  s.pattern_kind = kLinePattern;
  s.line = {0.1L, 0.2L, 30, 12.7L, 7};
  s.hole = 3;
  const std::string text = state_text(s);
  std::string older;
  size_t dropped = 0;
  // Copies the text line by line without the later keys, and stops at the checksum, which no
  // longer fits the shortened text.
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    if (line.rfind("checksum = ", 0) == 0) break;
    const bool later = line.rfind("grid.", 0) == 0 || line.rfind("arc.", 0) == 0 ||
                       line.rfind("line.by_length", 0) == 0 || line.rfind("line.length", 0) == 0;
    if (later) {
      ++dropped;
    } else {
      older += line;
    }
  }
  // Two line keys, 7 for the grid and 10 for the arc. The count guards the filter: a renamed key
  // would otherwise slip through and the test would no longer read an older file.
  EXPECT_EQ(dropped, 19u);
  char sum[32];
  // The checksum covers every byte before its own line and is written as eight lower-case hex
  // digits, padded with zeros.
  std::snprintf(sum, sizeof sum, "checksum = %08x\n", static_cast<unsigned>(state_checksum(older.data(), older.size())));
  older += sum;
  KeptState back{};
  // Set beforehand so that the 0 expected below must come from the parser clearing the field, not
  // from the braces.
  back.grid.rows = 5;
  ASSERT_EQ(parse_state(older, back), StateRefusal::none) << older;
  EXPECT_TRUE(same_state(back, s));
  EXPECT_EQ(back.line.holes, 7);
  EXPECT_EQ(back.line.by_length, 0);
  EXPECT_EQ(back.grid.rows, 0);
  // A key of the first version is still needed.
  std::string cut = older.substr(0, older.find("line.holes")) + older.substr(older.find('\n', older.find("line.holes")) + 1);
  // The old sum goes and a fitting one is added, so the refusal is due to the missing line.holes
  // and not to a checksum mismatch.
  cut = cut.substr(0, cut.find("checksum = "));
  std::snprintf(sum, sizeof sum, "checksum = %08x\n", static_cast<unsigned>(state_checksum(cut.data(), cut.size())));
  EXPECT_EQ(parse_state(cut + sum, back), StateRefusal::damaged);
  // A later key present must read.
  std::string bad = text.substr(0, text.find("checksum = "));
  // The grid is idle here, as the pattern is a line, yet its key must still hold a number; the sum
  // is again made to fit.
  bad.replace(bad.find("grid.rows = 0"), 13, "grid.rows = x");
  std::snprintf(sum, sizeof sum, "checksum = %08x\n", static_cast<unsigned>(state_checksum(bad.data(), bad.size())));
  EXPECT_EQ(parse_state(bad + sum, back), StateRefusal::damaged);
}

// Every cut and every single flipped bit is refused: a power cut or a bad
// sector never passes for a state.
TEST(StateFile, RefusesEveryCutAndEveryFlippedBit) {
  const std::string good = state_text(busy_state());
  KeptState s{};
  // Starts at the empty text and stops one byte short of the whole, so the last cut lacks only the
  // final line end.
  for (size_t length = 0; length < good.size(); ++length)
    ASSERT_NE(parse_state(good.substr(0, length), s), StateRefusal::none) << "cut at " << length;
  // Covers the header and the checksum line as well as the fields. Flipping bit 5 of a hex letter
  // only changes its case, so a reader that took either case would let such a flip pass.
  for (size_t at = 0; at < good.size(); ++at)
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
      ASSERT_NE(parse_state(bad, s), StateRefusal::none) << "bit " << bit << " of byte " << at;
    }
}

TEST(StateFile, ChecksumIsCrc32) {
  // The well-known check value of CRC-32 for these nine digits; it pins the polynomial, the bit
  // order and the final inversion.
  EXPECT_EQ(state_checksum("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(state_checksum("", 0), 0u);
}

// A file that is sound but holds what the program never writes: refused,
// the field named with its value and what it may hold.
struct OutOfRange {
  const char* name;
  void (*change)(KeptState&);
  // The whole sentence expected, compared exactly, so a change of wording or of a limit in the
  // parser has to be made here too.
  const char* reason;
};
void PrintTo(const OutOfRange& c, std::ostream* os) { *os << c.name; }

class StateOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr long double kNan = std::numeric_limits<long double>::quiet_NaN();

TEST_P(StateOutOfRange, IsRefusedWithTheFieldNamed) {
  KeptState s = busy_state();
  GetParam().change(s);
  // state_text writes the bad value as it is, with a checksum that fits. The file is thus sound as
  // text, and only the range check can refuse it.
  const std::string text = state_text(s);
  KeptState back = busy_state();
  back.sequence = 99;
  ASSERT_EQ(parse_state(text, back), StateRefusal::out_of_range);
  EXPECT_EQ(back.sequence, 99u) << "a refused file changed the record";
  EXPECT_EQ(refusal_reason(StateRefusal::out_of_range, text), GetParam().reason);
}

// Axes 0, 1 and 2 are named x, y and z in the reasons. The idle_pattern_inf case leaves the
// pattern kind at 0, which shows that the numbers of a pattern not in use are checked as well.
INSTANTIATE_TEST_SUITE_P(
    Fields, StateOutOfRange,
    ::testing::Values(
        OutOfRange{"mode_99", [](KeptState& s) { s.mode = 99; }, "its mode is 99, not 0 to 4"},
        OutOfRange{"mode_negative", [](KeptState& s) { s.mode = -1; }, "its mode is -1, not 0 to 4"},
        OutOfRange{"phase_4", [](KeptState& s) { s.axis[0].phase = 4; }, "its x.phase is 4, not 0 to 3"},
        OutOfRange{"lastphase_negative", [](KeptState& s) { s.axis[1].lastphase = -1; },
                   "its y.lastphase is -1, not 0 to 3"},
        OutOfRange{"position_inf", [](KeptState& s) { s.axis[0].position = kInf; },
                   "its x.position is inf, not a finite number"},
        OutOfRange{"position_nan", [](KeptState& s) { s.axis[1].position = kNan; },
                   "its y.position is nan, not a finite number"},
        OutOfRange{"reference_minus_inf", [](KeptState& s) { s.mode_zero[1][1] = -kInf; },
                   "its zero_b.y is -inf, not a finite number"},
        OutOfRange{"unit_nan", [](KeptState& s) { s.axis[2].unit = kNan; }, "its z.unit is nan, not a finite number"},
        OutOfRange{"lash_history_inf", [](KeptState& s) { s.axis[2].lash_history.lastlasttime = kInf; },
                   "its z.lash_lastlasttime is inf, not a finite number"},
        OutOfRange{"tool_17", [](KeptState& s) { s.active_tool = 17; }, "its tool is 17, not 0 to 16"},
        OutOfRange{"pattern_5", [](KeptState& s) { s.pattern_kind = 5; }, "its pattern is 5, not 0 to 4"},
        OutOfRange{"hole_0",
                   [](KeptState& s) {
                     s.pattern_kind = kCirclePattern;
                     s.circle = {0, 0, 10, 8, 0, 360};
                     s.hole = 0;
                   },
                   "its pattern.hole is 0, not 1 to 8"},
        OutOfRange{"hole_past_the_last",
                   [](KeptState& s) {
                     s.pattern_kind = kCirclePattern;
                     s.circle = {0, 0, 10, 8, 0, 360};
                     // One past the 8 holes of the circle: the upper limit comes from the
                     // pattern's own count, not from a fixed number.
                     s.hole = 9;
                   },
                   "its pattern.hole is 9, not 1 to 8"},
        OutOfRange{"no_holes_in_a_line",
                   [](KeptState& s) {
                     s.pattern_kind = kLinePattern;
                     // With a count of 0 no hole could be valid, so the count itself must be
                     // named, not the hole with a range of 1 to 0.
                     s.line = {0, 0, 0, 1, 0};
                     s.hole = 1;
                   },
                   "its line.holes is 0, not 1 to 32767"},
        OutOfRange{"idle_pattern_inf", [](KeptState& s) { s.circle.arc = kInf; },
                   "its circle.arc is inf, not a finite number"},
        OutOfRange{"tension_2", [](KeptState& s) { s.axis[0].lash_tension = 2; }, "its x.lash_tension is 2, not 0 or 1"},
        OutOfRange{"at_rest_2", [](KeptState& s) { s.axis[1].at_rest = 2; }, "its y.at_rest is 2, not 0 or 1"}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(StateFile, UnitsOfZeroOrBelowAreTakenAsTheSetupScreensTakeThem) {
  // Zero and a negative unit are finite, so they pass where the nan above is refused, and they
  // come back unchanged instead of being replaced by a default.
  for (long double unit : {0.0L, -(long double)0.001}) {
    KeptState s = busy_state();
    s.axis[0].unit = unit;
    KeptState back{};
    EXPECT_EQ(parse_state(state_text(s), back), StateRefusal::none) << static_cast<double>(unit);
    EXPECT_EQ(back.axis[0].unit, unit);
  }
}

}  // namespace

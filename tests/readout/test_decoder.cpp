/*
 * Checks the quadrature decoder, which compares a new two-bit phase with the axis's last three and
 * moves the position by one unit or counts an error. The first test covers all 256 combinations
 * against a table, and the sequence tests show how one bad sample affects later ones. The history
 * lives in the global axis counters, so it is seeded before decoding and carries over from call to
 * call.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "readout/acquire/decoder.h"
#include "readout/state/state.h"

namespace {

// Listed newest first, so {2, 0, 1} means the phase went 1, 0, 2.
struct History {
  int16_t h1, h2, h3;  // phase, lastphase, lastlastphase
};

void set_history(AxisCounter& c, History h) {
  c.phase = h.h1;
  c.lastphase = h.h2;
  c.lastlastphase = h.h3;
}

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { set_defaults(); }
};

// The acceptance table as written down for the machine: new phase, h1, the
// two alternatives for h2 and for h3, and the step.
struct AcceptRow {
  int next, h1, h2a, h2b, h3a, h3b, step;
};
// Each row demands that every transition, including the two older ones, changes exactly one bit.
// The positive direction runs 0, 2, 3, 1 and back to 0.
constexpr AcceptRow kAccepted[] = {
    {0, 1, 0, 3, 1, 2, +1}, {0, 2, 0, 3, 1, 2, -1}, {1, 3, 1, 2, 0, 3, +1},
    {1, 0, 1, 2, 0, 3, -1}, {2, 0, 1, 2, 0, 3, +1}, {2, 3, 1, 2, 0, 3, -1},
    {3, 2, 0, 3, 1, 2, +1}, {3, 1, 0, 3, 1, 2, -1},
};

int expected_step(int next, int h1, int h2, int h3) {
  for (const AcceptRow& r : kAccepted)
    if (r.next == next && r.h1 == h1 && (h2 == r.h2a || h2 == r.h2b) &&
        (h3 == r.h3a || h3 == r.h3b))
      return r.step;
  // Zero stands for a rejected sample, since an accepted one yields +1 or -1.
  return 0;
}

TEST_F(Decoder, EveryCombinationOfHistoryAndNewPhase) {
  const long double unit = 0.001L, start = 12.5L;
  int accepted = 0;
  for (int next = 0; next < 4; ++next)
    for (int h1 = 0; h1 < 4; ++h1)
      for (int h2 = 0; h2 < 4; ++h2)
        for (int h3 = 0; h3 < 4; ++h3) {
          SCOPED_TRACE(testing::Message() << "new " << next << " history " << h1 << h2 << h3);
          set_history(counter_X, {int16_t(h1), int16_t(h2), int16_t(h3)});
          // Starting from 5 shows that a rejection adds one, giving 6, and that an accepted step
          // does not reset the count.
          counter_X.errors = 5;
          counter_X.error_flag = 0;
          const long double got = decode_quadrature(int16_t(next), unit, start, 1);
          const int step = expected_step(next, h1, h2, h3);
          accepted += step != 0;
          const long double want = step > 0 ? start + unit : step < 0 ? start - unit : start;
          // An x87 long double holds its value in 10 bytes and the rest is padding with no defined
          // content, so comparing the full size could fail on equal values.
          EXPECT_EQ(0, std::memcmp(&got, &want, 10));  // bit for bit
          EXPECT_EQ(counter_X.errors, step == 0 ? 6 : 5);
          EXPECT_EQ(counter_X.error_flag, step == 0 ? 1 : 0);
          // The history shifts on rejected samples too. Otherwise the decoder would go on
          // comparing with an outdated phase.
          EXPECT_EQ(counter_X.phase, next);
          EXPECT_EQ(counter_X.lastphase, h1);
          EXPECT_EQ(counter_X.lastlastphase, h2);
        }
  // Eight rows with two choices each for h2 and h3 give 8 * 2 * 2 = 32.
  EXPECT_EQ(accepted, 32);
}

struct SequenceCase {
  const char* name;
  History start;
  std::vector<int16_t> samples;
  std::vector<int> steps;  // +1, -1, 0 (rejected) per sample
};

class DecoderSequence : public ::testing::TestWithParam<SequenceCase> {
 protected:
  void SetUp() override { set_defaults(); }
};

TEST_P(DecoderSequence, StepsAndErrors) {
  const SequenceCase& c = GetParam();
  set_history(counter_Y, c.start);
  long double position = 0;
  int32_t rejected = 0;
  for (size_t i = 0; i < c.samples.size(); ++i) {
    const long double before = position;
    // The position is fed back in because the decoder returns it and does not keep it. With a unit
    // of 1 the differences are exact.
    position = decode_quadrature(c.samples[i], 1.0L, position, 2);
    EXPECT_EQ(position - before, c.steps[i]) << "sample " << i;
    rejected += c.steps[i] == 0;
  }
  EXPECT_EQ(counter_Y.errors, rejected);
  EXPECT_EQ(counter_X.errors, 0);
  EXPECT_EQ(counter_Z.errors, 0);
}

// In the first case 2 to 1 changes both bits and is rejected. That pair stays in the history for
// two more samples, so 0 and 2 are rejected as well, and 3 is the first to count. A clean reversal
// loses nothing: 3, 2, 3 gives +1, -1, +1.
INSTANTIATE_TEST_SUITE_P(
    Decoder, DecoderSequence,
    ::testing::Values(
        SequenceCase{"JumpRejectsTheNextTwoSteps", {2, 0, 1}, {1, 0, 2, 3}, {0, 0, 0, +1}},
        SequenceCase{"FromRestAtZero", {0, 0, 0}, {2, 3, 1, 0}, {0, 0, +1, +1}},
        SequenceCase{"FromRestAtThree", {0, 0, 0}, {3, 1, 0, 2}, {0, 0, 0, +1}},
        SequenceCase{"Reversal", {2, 0, 1}, {3, 2, 3}, {+1, -1, +1}},
        SequenceCase{"RepeatedPhase", {1, 3, 2}, {1, 0}, {0, 0}},
        SequenceCase{"BackwardRun", {0, 2, 3}, {1, 3, 2, 0, 1}, {-1, -1, -1, -1, -1}}),
    [](const auto& p) { return std::string(p.param.name); });

// The direction decides between adding and subtracting, so a negative unit lowers the position on
// a forward step. A unit of 0 leaves the position alone but is still accepted and adds no error.
TEST_F(Decoder, UnitOfAnySignMovesByExactlyOneUnit) {
  for (long double unit : {0.0L, -0.0254L, (long double)0.001, 1e300L}) {
    set_history(counter_Z, {1, 0, 2});
    EXPECT_EQ(decode_quadrature(0, unit, 7.25L, 3), 7.25L + unit);
    set_history(counter_Z, {2, 0, 1});
    EXPECT_EQ(decode_quadrature(0, unit, 7.25L, 3), 7.25L - unit);
  }
  EXPECT_EQ(counter_Z.errors, 0);
}

TEST_F(Decoder, ErrorCountIsNeverCapped) {
  counter_X.errors = INT32_MAX;
  decode_quadrature(0, 1.0L, 0, 1);  // repeated phase 0
  // The 32-bit count wraps from the largest value to the smallest and goes on from there.
  EXPECT_EQ(counter_X.errors, INT32_MIN);
  decode_quadrature(0, 1.0L, 0, 1);
  EXPECT_EQ(counter_X.errors, INT32_MIN + 1);
}

TEST_F(Decoder, UnknownAxisTouchesNothing) {
  // This history would accept phase 0 on axis 1, so an unchanged phase of 1 shows that no counter
  // was taken as a fallback.
  set_history(counter_X, {1, 0, 2});
  for (int16_t axis : {0, 4, -1}) EXPECT_EQ(decode_quadrature(0, 1.0L, 3.0L, axis), 3.0L);
  EXPECT_EQ(counter_X.phase, 1);
  EXPECT_EQ(counter_Y.phase, 0);
  EXPECT_EQ(counter_Z.phase, 0);
  EXPECT_EQ(counter_X.errors + counter_Y.errors + counter_Z.errors, 0);
}

}  // namespace

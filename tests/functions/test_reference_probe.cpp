// Reference marks and the probe against a simulated port on a virtual
// clock: the samplers (polling, and the handler at every step) see a gated
// mark at one count from either side and at any rate, and latch a touch at
// the sample of its edge; the touch-offs set the readings from them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "file_fixture.h"
#include "platform/lpt/sim.h"
#include "platform/pc/clock.h"
#include "platform/pc/lpt.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/acquire/sampler.h"
#include "readout/acquire/spare_inputs.h"
#include "readout/display/readout_frame.h"
#include "readout/display/readout_model.h"
#include "readout/functions/function_keys.h"
#include "readout/functions/reference.h"
#include "readout/functions/touch_off.h"
#include "readout/screens/readout.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/state.h"

namespace {

uint64_t virtual_ns = 0;
uint64_t virtual_now() { return virtual_ns; }

constexpr uint16_t kSimBase = 0x2E8;  // a port of the test's own
constexpr long double kUnit = (long double)0.001;
constexpr int64_t kMarkEvery = 2000;
constexpr int64_t kMarkFrom = 1000;
// The count of the mark's first cycle at phase 3 (forward cycle 0, 2, 3, 1
// from phase 0 at count 0).
constexpr int64_t kMarkCount = 1002;

enum class Sampling { polling, handler };

class SpareLines : public FunctionFileTest {
 protected:
  void SetUp() override {
    FunctionFileTest::SetUp();
    virtual_ns = 1'000'000'000;
    pc::set_clock_source(virtual_now);
    auto backend = std::make_unique<pc::SimBackend>();
    sim_ = backend.get();
    sim_->set_bus_ns(0);
    sim_->set_clock(virtual_now);
    sim_->set_ack(pc::AckMode::off);
    device_ = std::make_unique<pc::LptDevice>(kSimBase, 7, std::move(backend));
    lpt_base = kSimBase;
    unit_X = kUnit;
    base_unit_X = kBaseMm;
    seat_samplers();
    forget_touches();
  }
  void TearDown() override {
    sim_->shutdown();
    device_.reset();
    lines_defaults();
    pc::set_clock_source(nullptr);
    FunctionFileTest::TearDown();
  }
  void wire_reference() {
    ref_line[0] = kLineD6;
    lines_assigned();
    sim_->set_reference(0, kMarkEvery, kMarkFrom, pc::SimLine::d6);
  }
  void wire_probe(int64_t at) {
    probe_line = kLineNError;
    lines_assigned();
    sim_->set_probe(0, at, pc::SimLine::n_error);
  }
  // Moves X by `steps` at `rate`, sampling as `how` does: the polling step
  // three times a step, or the handler once at every step (as nAck raises
  // it); the readout's main flow takes what was seen every millisecond.
  void move(int64_t steps, double rate, Sampling how) {
    const uint64_t step_ns = static_cast<uint64_t>(1e9 / rate);
    const uint64_t end = sim_->queue_move(0, steps, rate);
    uint64_t next_pass = virtual_ns;
    uint64_t seen = sim_->position(0);
    while (virtual_ns < end + step_ns) {
      if (how == Sampling::polling) {
        virtual_ns += step_ns / 3;
        poll_port(1);
      } else {
        virtual_ns += step_ns / 3;
        const int64_t now = sim_->position(0);
        if (static_cast<uint64_t>(now) != seen) port_interrupt();
        seen = static_cast<uint64_t>(now);
      }
      if (virtual_ns >= next_pass) {
        reference_pass();
        touch_pass();
        next_pass = virtual_ns + 1'000'000;
      }
    }
    reference_pass();
    touch_pass();
  }
  // Time passes with nothing moving (the probe's rearm counts it).
  void wait_ms(int ms) {
    for (int i = 0; i < ms; ++i) {
      virtual_ns += 1'000'000;
      poll_port(1);
      touch_pass();
    }
  }
  int64_t counts_x() { return std::llround(static_cast<double>(read_position(1) / kUnit)); }
  pc::SimBackend* sim_ = nullptr;
  std::unique_ptr<pc::LptDevice> device_;
};

struct MarkCase {
  const char* name;
  Sampling how;
  double rate;
  bool backward;
};
void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class ReferenceMark : public SpareLines, public ::testing::WithParamInterface<MarkCase> {};

// Whatever the rate, mode or direction, the mark makes the master position
// ref_position at count kMarkCount: the axis then reads the same count for
// the same place.
TEST_P(ReferenceMark, SetsTheSameMasterPositionToTheCount) {
  const MarkCase& c = GetParam();
  wire_reference();
  ref_position[0] = 5.0L;  // 5000 counts at the mark
  if (c.backward) move(2500, c.rate, c.how);  // past the mark with no search
  ASSERT_TRUE(start_reference(1, false));
  move(c.backward ? -2200 : 1500, c.rate, c.how);
  EXPECT_EQ(referenced[0], 1);
  const int64_t at = sim_->position(0);
  EXPECT_EQ(counts_x(), 5000 + (at - kMarkCount)) << "standing at " << at;
  EXPECT_EQ(read_errors(1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    RatesModesDirections, ReferenceMark,
    ::testing::Values(MarkCase{"Polling1k", Sampling::polling, 1000, false},
                      MarkCase{"Polling10k", Sampling::polling, 10000, false},
                      MarkCase{"Polling1kBack", Sampling::polling, 1000, true},
                      MarkCase{"Polling10kBack", Sampling::polling, 10000, true},
                      MarkCase{"Handler1k", Sampling::handler, 1000, false},
                      MarkCase{"Handler10k", Sampling::handler, 10000, false},
                      MarkCase{"Handler1kBack", Sampling::handler, 1000, true},
                      MarkCase{"Handler10kBack", Sampling::handler, 10000, true}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The views that draw the readout their own way show the mark and the touch.
TEST_F(SpareLines, ModelShowsRefAndTheTouch) {
  wire_reference();
  wire_probe(1200);
  show();
  ASSERT_TRUE(start_reference(1, false));
  move(1300, 10000, Sampling::polling);
  // The frame as the readout draws it again.
  draw_readout_frame();
  draw_function_cells();
  model_publish();
  pc::ScreenSnapshot snapshot{};
  uint64_t generation = 0;
  pc::screen_snapshot(snapshot, generation);
  EXPECT_NE(std::string(snapshot.model.axes[0].markers).find("Ref"), std::string::npos)
      << snapshot.model.axes[0].markers;
  EXPECT_EQ(std::string(snapshot.model.touch).rfind("Touch X", 0), 0u) << snapshot.model.touch;
  EXPECT_EQ(pc::screen_text(10, 1, 1), "R");
  EXPECT_EQ(pc::screen_text(20, 1, 7), "Touch X");
}

TEST_F(SpareLines, NoSearchNoChange) {
  wire_reference();
  ref_position[0] = 5.0L;
  move(1500, 10000, Sampling::polling);
  EXPECT_EQ(referenced[0], 0);
  EXPECT_EQ(counts_x(), 1500);
}

TEST_F(SpareLines, EscCancelsTheSearch) {
  wire_reference();
  ASSERT_TRUE(start_reference(1, false));
  EXPECT_TRUE(reference_searching());
  EXPECT_TRUE(reference_key(pc::kKeyEsc));
  EXPECT_FALSE(reference_searching());
  move(1500, 10000, Sampling::polling);
  EXPECT_EQ(counts_x(), 1500);
  EXPECT_FALSE(reference_key(pc::kKeyEsc)) << "no search: Esc is the readout's";
}

TEST_F(SpareLines, NoLineNoSearch) { EXPECT_FALSE(start_reference(1, false)); }

// A zero taught at one start comes back exactly at the next, though the
// axis moved while the program was off and the new start counted from 0.
TEST_F(SpareLines, TaughtZeroSurvivesAMoveWhileOff) {
  wire_reference();
  move(300, 10000, Sampling::polling);
  zero_axis('x');  // the work's zero at count 300
  ASSERT_TRUE(start_reference(1, true));
  move(1200, 10000, Sampling::polling);
  EXPECT_EQ(std::llround(static_cast<double>(ref_position[0] / kUnit)), kMarkCount - 300);
  const long double taught = ref_position[0];
  // Off: the table moves by hand, the program starts again from zero.
  sim_->move(0, -777, 100000);
  virtual_ns += 1'000'000'000;
  set_position(1, 0);
  referenced[0] = 0;
  seat_samplers();
  ref_position[0] = taught;
  ASSERT_TRUE(start_reference(1, false));
  move(2000, 1000, Sampling::handler);
  move(300 - sim_->position(0), 10000, Sampling::polling);  // back to the zero
  EXPECT_EQ(sim_->position(0), 300);
  EXPECT_EQ(counts_x(), 0);
  EXPECT_NEAR(static_cast<double>(read_position(1)), 0.0, 1e-12);
}

TEST_F(SpareLines, ProbeLatchesAtTheTouchWithItsApproach) {
  wire_probe(700);
  const uint64_t bells = pc::bells_rung();
  move(1000, 10000, Sampling::polling);
  const Touches t = latched_touches();
  ASSERT_EQ(t.count, 1);
  EXPECT_NEAR(static_cast<double>(t.at[0][0] / kUnit), 700, 1.0);
  EXPECT_EQ(t.approach[0], 1);
  EXPECT_EQ(pc::bells_rung(), bells + 1);
  // Still touching: no second latch, however far it goes.
  move(200, 10000, Sampling::polling);
  EXPECT_EQ(latched_touches().count, 1);
}

TEST_F(SpareLines, ProbeRearmsOnlyAfterFiftyMillisecondsReleased) {
  wire_probe(700);
  move(800, 10000, Sampling::handler);
  move(-200, 10000, Sampling::handler);  // released at 699, 10 ms before the end
  wait_ms(20);
  move(200, 10000, Sampling::handler);  // back on 40 ms after the release
  EXPECT_EQ(latched_touches().count, 1);
  move(-200, 10000, Sampling::handler);
  wait_ms(60);
  move(200, 10000, Sampling::handler);
  EXPECT_EQ(latched_touches().count, 2);
}

TEST_F(SpareLines, ProbeTouchOffByApproach) {
  struct Case {
    int64_t probe_at, move;
    long double reading;  // at the touch: the tip's radius, 5 mm's half
  };
  for (Case c : {Case{700, 1000, -2.5L}, Case{-700, -1000, 2.5L}}) {
    SCOPED_TRACE(c.probe_at);
    set_position(1, 0);
    seat_samplers();
    sim_->set_probe(0, c.probe_at, pc::SimLine::n_error);
    probe_line = kLineNError;
    lines_assigned();
    virtual_ns += 100'000'000;
    move(c.move, 10000, Sampling::polling);
    const Touches t = latched_touches();
    set_reading_at(1, t.at[0][0], touch_reading(1, t.approach[0]));
    EXPECT_NEAR(static_cast<double>(reading_at(1, latched_touches().at[0][0])), static_cast<double>(c.reading),
                1e-12);
    move(-c.move, 10000, Sampling::polling);
    wait_ms(60);
    sim_->set_probe(0, 0, pc::SimLine::none);
  }
}

TEST_F(SpareLines, CentreOfTwoTouches) {
  wire_probe(600);
  move(700, 10000, Sampling::polling);
  sim_->set_probe(0, -200, pc::SimLine::n_error);
  move(-1000, 10000, Sampling::polling);  // releases, rearms on the way, touches at -200
  ASSERT_EQ(latched_touches().count, 2);
  const Touches t = latched_touches();
  EXPECT_NEAR(static_cast<double>(t.at[1][0] / kUnit), 600, 1.0);
  EXPECT_NEAR(static_cast<double>(t.at[0][0] / kUnit), -200, 1.0);
  const long double standing = read_position(1);
  pc::push_keys({'x', 'c'});
  touch_off_question();
  const long double centre = (t.at[0][0] + t.at[1][0]) / 2;
  EXPECT_NEAR(static_cast<double>(read_position(1) - (standing - centre)), 0, 1e-12);
  mode = 1;  // in a set the set's zero moves instead
  mode_zero[0][0] = 0.125L;
  const long double before = read_position(1);
  pc::push_keys({'x', 'c'});
  touch_off_question();
  EXPECT_EQ(read_position(1), before);
  EXPECT_NEAR(static_cast<double>(reading_at(1, (latched_touches().at[0][0] + latched_touches().at[1][0]) / 2)),
              0, 1e-12);
  mode = 0;
}

TEST_F(SpareLines, EndMillTouchOff) {
  move(400, 10000, Sampling::polling);
  // The active tool's diameter.
  tools[2].diameter = 10;
  active_tool = 2;
  pc::push_keys({'x', '+'});
  touch_off_question();
  EXPECT_NEAR(static_cast<double>(reading_at(1, read_position(1))), 5.0, 1e-12);
  // Without one the diameter is asked.
  active_tool = 0;
  pc::push_keys({'x', '-', '6', pc::kKeyEnter});
  touch_off_question();
  EXPECT_NEAR(static_cast<double>(reading_at(1, read_position(1))), -3.0, 1e-12);
  // Esc at the diameter changes nothing.
  const long double before = read_position(1);
  pc::push_keys({'x', '+', pc::kKeyEsc});
  touch_off_question();
  EXPECT_EQ(read_position(1), before);
}

TEST_F(SpareLines, TipDiameterByBaseUnit) {
  base_unit_X = kBaseMm;
  base_unit_Y = kBaseInch;
  EXPECT_EQ(tip_diameter(1), 5.0L);
  EXPECT_EQ(tip_diameter(2), 0.2L);
  probe_tip = 0.125L;
  EXPECT_EQ(tip_diameter(2), 0.125L);
}

// Without a line assigned the samplers read the data register only.
TEST_F(SpareLines, StatusReadOnlyWithAStatusLine) {
  for (int16_t line : {kNoLine, kLineD6, kLineBusy}) {
    SCOPED_TRACE(line);
    probe_line = line;
    lines_assigned();
    EXPECT_EQ(status_lines_on != 0, line == kLineBusy);
    EXPECT_EQ(spare_lines_on != 0, line != kNoLine);
  }
}

}  // namespace

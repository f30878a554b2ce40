// The assignment of data lines to axes: the table the samplers read
// through, and the lines_x, lines_y, lines_z keys of vantor.cfg.
#include <gtest/gtest.h>

#include <string>

#include "frame_fixture.h"
#include "readout/frame/settings.h"
#include "readout/state/functions_state.h"
#include "readout/state/wiring.h"
#include "readout/store/vantor_cfg.h"

using frame_test::FrameTest;
using frame_test::read_bytes;
using frame_test::write_bytes;

namespace {

// The pairs stand in the order X, Y, Z, with the first line of an axis ahead of its second.
struct MapCase {
  const char* name;
  AxisLines lines[3];
  uint8_t pins;  // a byte at the pins
  uint8_t seen;  // what the samplers take
};

// The map moves X's lines to bits 0 and 1, Y's to 2 and 3 and Z's to 4 and 5. With X on 2,3 and Y
// on 0,1, the pins 0x0D have bits 0, 2 and 3 set; they go to bits 2, 0 and 1, which gives 0x07.
TEST(LineMap, PutsEveryAxisOnItsUsualBits) {
  const MapCase cases[] = {
      {"usual lines are the identity", {{0, 1}, {2, 3}, {4, 5}}, 0xA5, 0xA5},
      {"X swapped", {{1, 0}, {2, 3}, {4, 5}}, 0x01, 0x02},
      {"X on 6,7: the spares move to 6,7 in order", {{6, 7}, {2, 3}, {4, 5}}, 0x40, 0x01},
      {"... and bit 0 becomes the first spare", {{6, 7}, {2, 3}, {4, 5}}, 0x01, 0x40},
      {"... bit 1 the second, and X B comes from pin 9", {{6, 7}, {2, 3}, {4, 5}}, 0x82, 0x82},
      {"X and Y traded", {{2, 3}, {0, 1}, {4, 5}}, 0x0D, 0x07},
      {"Z on 7,0", {{1, 2}, {3, 4}, {7, 0}}, 0x81, 0x30},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int a = 0; a < 3; ++a) axis_lines[a] = c.lines[a];
    // The map is a table worked out from axis_lines, so it has to be built again after the pairs
    // change.
    build_line_map();
    EXPECT_EQ(line_map[c.pins], c.seen);
    // A permutation of the bits: every byte once.
    bool seen[256] = {};
    // 256 inputs without a repeated result leave no byte out, so no two pin states look alike to
    // the samplers.
    for (int raw = 0; raw < 256; ++raw) {
      EXPECT_FALSE(seen[line_map[raw]]) << raw;
      seen[line_map[raw]] = true;
    }
  }
  // These tests have no fixture to restore the global wiring.
  wiring_defaults();
  EXPECT_EQ(line_map, identity_line_map());
}

TEST(LineMap, ProblemsAndSharedBits) {
  // A null result means the pair is usable; its order is free, as 7,6 shows.
  EXPECT_EQ(lines_problem(0, 1), nullptr);
  EXPECT_EQ(lines_problem(7, 6), nullptr);
  EXPECT_STREQ(lines_problem(3, 3), "the two lines must differ");
  EXPECT_STREQ(lines_problem(8, 1), "lines are 0 to 7");
  EXPECT_STREQ(lines_problem(0, -1), "lines are 0 to 7");
  int one = -1, other = -1;
  EXPECT_EQ(shared_bit(kUsualLines, one, other), -1);
  // Z's second line is 2, which is Y's first. The result is the shared bit, and the two axes come
  // back through the references, lower one first.
  const AxisLines clash[3] = {{0, 1}, {2, 3}, {5, 2}};
  EXPECT_EQ(shared_bit(clash, one, other), 2);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(other, 2);
}

class LinesCfg : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    functions_defaults();
    wiring_defaults();
  }
  // Wiring is global and outlives the test, so it is put back at the end as well as at the start.
  void TearDown() override {
    wiring_defaults();
    FrameTest::TearDown();
  }
};

TEST_F(LinesCfg, RoundTripAndDefaultWritten) {
  ASSERT_TRUE(save_vantor_cfg());
  const std::string usual = read_bytes("vantor.cfg");
  // The axis lines are written even at their usual values, unlike the spare inputs, which stay out
  // of the file when not assigned.
  for (const char* line : {"\nlines_x = 0,1\n", "\nlines_y = 2,3\n", "\nlines_z = 4,5\n"})
    EXPECT_NE(usual.find(line), std::string::npos) << line;
  axis_lines[0] = {3, 2};
  axis_lines[1] = {0, 1};
  axis_lines[2] = {7, 6};
  ASSERT_TRUE(save_vantor_cfg());
  wiring_defaults();
  // The load must also rebuild the map, which wiring_defaults has just made the identity.
  load_vantor_cfg();
  EXPECT_EQ(std::string(pc::start_mode_output()), "");
  EXPECT_EQ(axis_lines[0], (AxisLines{3, 2}));
  EXPECT_EQ(axis_lines[1], (AxisLines{0, 1}));
  EXPECT_EQ(axis_lines[2], (AxisLines{7, 6}));
  EXPECT_EQ(line_map[0x04], 0x02);  // pin 2 is X's first line: bit 1 (X B) comes from pin 3
  EXPECT_EQ(line_map[0x08], 0x01);
  // Bit 7 is Z's first line, and the place for that is bit 4.
  EXPECT_EQ(line_map[0x80], 0x10);
}

TEST_F(LinesCfg, SpacesAroundTheNumbers) {
  // Z can take 0,1 because X has left them for 6,7.
  write_bytes("vantor.cfg", "lines_x =  6 , 7\nlines_z = 0,1\n");
  load_vantor_cfg();
  EXPECT_EQ(std::string(pc::start_mode_output()), "");
  EXPECT_EQ(axis_lines[0], (AxisLines{6, 7}));
  EXPECT_EQ(axis_lines[2], (AxisLines{0, 1}));
  EXPECT_EQ(line_map[0x40], 0x01);
}

struct RefusalCase {
  const char* name;
  const char* file;
  const char* notice;
};

// One bad pair undoes the good ones too: lines_x = 6,7 is fine by itself, but with lines_y = 7,3
// after it X also goes back to 0,1. A clash counts against axes the file does not mention, as with
// 2,6 and Y's usual 2.
TEST_F(LinesCfg, RefusedAssignmentsPutEveryAxisBack) {
  const RefusalCase cases[] = {
      {"same bit twice", "lines_x = 1,1\n",
       "vantor.cfg: lines_x = 1,1 not used (the two lines must differ); every axis on its usual bits\n"},
      {"beyond the data lines", "lines_z = 4,8\n",
       "vantor.cfg: lines_z = 4,8 not used (lines are 0 to 7); every axis on its usual bits\n"},
      {"one number", "lines_y = 2\n",
       "vantor.cfg: lines_y = 2 not used (not two numbers); every axis on its usual bits\n"},
      {"words", "lines_y = a,b\n",
       "vantor.cfg: lines_y = a,b not used (not two numbers); every axis on its usual bits\n"},
      {"two axes on one bit", "lines_y = 0,3\n",
       "vantor.cfg: lines_y = 0,3 not used (bit 0 is also X's); every axis on its usual bits\n"},
      {"two lines of the file on one bit", "lines_x = 6,7\nlines_y = 7,3\n",
       "vantor.cfg: lines_y = 7,3 not used (bit 7 is also X's); every axis on its usual bits\n"},
      {"a clash with another axis's usual lines", "lines_x = 2,6\n",
       "vantor.cfg: lines_x = 2,6 not used (bit 2 is also Y's); every axis on its usual bits\n"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the output of the case before, so that the notice can be compared whole.
    pc::screen_reset();
    wiring_defaults();
    write_bytes("vantor.cfg", c.file);
    load_vantor_cfg();
    EXPECT_EQ(std::string(pc::start_mode_output()), c.notice);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(axis_lines[a], kUsualLines[a]);
    EXPECT_EQ(line_map, identity_line_map());
  }
}

}  // namespace

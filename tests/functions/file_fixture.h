// Shared by the tests of the readout's functions that write vantor.cfg:
// the frame test's clean state in a temporary directory, and the readout
// polling a quiet port.
#pragma once
#include <string>

#include "readout/frame_fixture.h"
#include "platform/pc/io.h"
#include "platform/screen/headless.h"
#include "readout/acquire/sampler.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

class FunctionFileTest : public frame_test::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    poll_state = SamplerState{};
    poll_state.last_byte = pc::in_byte(static_cast<uint16_t>(lpt_base));
    time_display = 1;
  }
  // The frame and one pass, which draws every axis.
  static void show() {
    draw_readout_frame();
    ASSERT_TRUE(readout_pass());
  }
  // Keys for the readout, then passes until they are used and the frame
  // drawn after them is filled in.
  static void keys(std::initializer_list<int> codes) {
    pc::push_keys(codes);
    while (pc::key_waiting()) ASSERT_TRUE(readout_pass());
    ASSERT_TRUE(readout_pass());
  }
  // The value field of an axis row (10, 12, 14), spaces cut off.
  static std::string shown(int row) {
    std::string text = pc::screen_text(row, 16, 14);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

// Shared by the tests of the readout's functions: the screen test's clean
// state, the readout polling a quiet port (the polling step returns at its
// quiet limit and never moves an axis), and no hole pattern running.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc/io.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "readout/acquire/sampler.h"
#include "readout/screens/readout.h"
#include "readout/display/readout_frame.h"
#include "readout/functions/hole_pattern.h"
#include "readout/state/state.h"
#include "readout/screen_fixture.h"

class FunctionTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    poll_state = SamplerState{};
    poll_state.last_byte = pc::in_byte(static_cast<uint16_t>(lpt_base));
    time_display = 1;
    end_pattern();
  }
  // The readout's frame and its first pass, which draws every axis.
  static void enter() {
    draw_readout_frame();
    ASSERT_TRUE(readout_pass());
  }
  // `keys`, then passes until the queue is empty and the values are drawn.
  static void keys(const std::vector<int>& codes) {
    for (int code : codes) pc::push_key(code);
    while (pc::key_waiting()) ASSERT_TRUE(readout_pass());
    ASSERT_TRUE(readout_pass());
  }
  // The value field of axis 1, 2 or 3 with the two cells after it.
  static std::string value(int axis) { return pc::screen_text(8 + 2 * axis, 16, 14); }
  static std::string field(const std::string& text) { return padded(text, 14); }
};

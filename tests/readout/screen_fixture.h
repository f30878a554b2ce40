// Shared by the screen tests: interrupts delivered only step by step, a
// clean screen and key queue, the records at their defaults, and a key
// script that throws KeysRanOut when a screen asks for a key it was not given.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/cpu.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/state/state.h"

struct KeysRanOut {};
inline void keys_ran_out() { throw KeysRanOut{}; }

inline constexpr int kBackspace = 8;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::set_delivery(pc::Delivery::step);
    pc::screen_reset();
    pc::keyboard_clear();
    pc::set_empty_queue_handler(keys_ran_out);
    set_defaults();
  }
  void TearDown() override {
    pc::set_empty_queue_handler(nullptr);
    pc::keyboard_clear();
  }
};

// `text` padded with blanks to `width` cells.
inline std::string padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

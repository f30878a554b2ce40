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

// A screen given its keys one at a time: before each key the flag
// `position_set_by_hand` is cleared, after it the flag is noted, so that a
// test sees which keys asked for vantor.state to be written at once.
// Answers one '1' or '0' per key.
namespace key_by_key {
inline std::string script, noted;
inline size_t next = 0;
inline void feed() {
  if (next > 0) noted += position_set_by_hand == 1 ? '1' : '0';
  position_set_by_hand = 0;
  if (next == script.size()) throw KeysRanOut{};
  pc::push_key(static_cast<unsigned char>(script[next++]));
}
}  // namespace key_by_key

template <typename Screen>
std::string set_by_hand_after_each(const std::string& keys, Screen screen) {
  key_by_key::script = keys;
  key_by_key::noted.clear();
  key_by_key::next = 0;
  pc::set_empty_queue_handler(key_by_key::feed);
  EXPECT_THROW(screen(), KeysRanOut);
  pc::set_empty_queue_handler(keys_ran_out);
  return key_by_key::noted;
}

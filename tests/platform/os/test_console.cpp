// Standard output of the port speed test: CP437 bytes converted at output,
// and the one key read with echo.
#include <gtest/gtest.h>

#include <string>

#include "platform/os/console.h"

namespace {

using namespace pc;

// Checks what the console functions write by switching capture on, so that output collects in a
// buffer read through con_captured(). Capture state and scripted key input outlast a single test,
// so the fixture clears them before the next one. The UTF-8 mode is not reset here, so each test
// sets it before writing.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    con_capture(true);
    con_clear_captured();
  }
  void TearDown() override {
    con_set_input(nullptr);
    con_clear_captured();
    con_capture(false);
  }
};

TEST_F(Console, Utf8AndRawOutput) {
  struct Case {
    bool utf8;
    std::string in, out;
  } cases[] = {
      {true, "\xDA\xC4\xBF\n\xB3 \x10\xB3\r\n\xC0\xC4\xD9", "┌─┐\n│ ►│\r\n└─┘"},
      {true, "bell\a tab\t back\b", "bell\a tab\t back\b"},
      {true, "\x1B[2J \x0C \x01 \x7F \xF8", "←[2J ♀ ☺ ⌂ °"},
      {false, "\xDA\xC4\xBF\n\x10\x1B", "\xDA\xC4\xBF\n\x10\x1B"},
  };
  for (const Case& c : cases) {
    con_set_utf8(c.utf8);
    con_clear_captured();
    con_write(c.in.data(), c.in.size());
    EXPECT_EQ(std::string(con_captured()), c.out) << c.in;
  }
}

TEST_F(Console, FormattedOutputCountsTheCp437Byte) {
  con_set_utf8(true);
  // Padding is counted before conversion: 0x10 is one byte in a field of four, so three blanks
  // follow it, although ► takes three bytes in UTF-8.
  con_printf("[%-4s|%3d]", "\x10", 7);
  con_puts(" end");
  EXPECT_STREQ(con_captured(), "[►   |  7] end");
  con_clear_captured();
  std::string longer(5000, 'x');
  con_printf("%s!", longer.c_str());
  EXPECT_EQ(std::string(con_captured()), longer + "!");
}

TEST_F(Console, KeyReadEchoesAndEndsWithMinusOne) {
  con_set_utf8(true);
  con_set_input("y\x10");
  EXPECT_EQ(con_read_key_echo(), 'y');
  EXPECT_EQ(con_read_key_echo(), 0x10);
  EXPECT_EQ(con_read_key_echo(), -1);
  EXPECT_EQ(con_read_key_echo(), -1);
  EXPECT_STREQ(con_captured(), "y►");
}

}  // namespace

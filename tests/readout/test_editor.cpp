/*
 * Drives the on-screen number editor through a scripted key queue and checks the returned number,
 * the cells left on screen and the cursor. Each test queues its keys first, then calls edit_real
 * or edit_integer with a row, the field's first column and a prompt that ends just before it. A
 * script that finishes the entry yields a value. One that stops short makes the editor throw
 * KeysRanOut, which leaves the screen as it stood in mid-edit for the checks that follow.
 */
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/display/editor.h"

#include "screen_fixture.h"

namespace {

class EditorTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The blanking test fills and reads a row of 80 cells, so the mode has to be set before any
    // test body runs.
    pc::set_video_mode(pc::VideoMode::text80);
  }
  static void push(const std::vector<int>& keys) {
    for (int k : keys) pc::push_key(k);
  }
};

// A tail passed by the caller replaces the default Enter, so a script can end without one.
std::vector<int> typed(const char* text, std::vector<int> tail = {kEnter}) {
  std::vector<int> keys;
  // The cast keeps characters above 127 from turning into negative key codes where char is signed.
  for (const char* p = text; *p; ++p) keys.push_back(static_cast<unsigned char>(*p));
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

struct EditCase {
  const char* name;
  std::vector<int> keys;
  long double real;
  int16_t integer;
};

class EditorKeys : public EditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditorKeys, RealAnswer) {
  push(GetParam().keys);
  EXPECT_EQ(edit_real(5, 20, "Value "), GetParam().real);
}

TEST_P(EditorKeys, IntegerAnswer) {
  push(GetParam().keys);
  EXPECT_EQ(edit_integer(5, 20, "Value "), GetParam().integer);
}

// The integer column is the real answer cut to a whole number and wrapped to 16 bits: 12.7 gives
// 12, 70000 - 65536 = 4464, -40000 + 65536 = 25536 and -99999 + 131072 = 31073. An arrow key is
// two codes, a 0 and then its scan code, and both must be swallowed.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditorKeys,
    ::testing::Values(
        EditCase{"EmptyField", {kEnter}, 0.0L, 0},
        EditCase{"BackspaceCorrects", {'1', '2', kBackspace, '3', kEnter}, 13.0L, 13},
        EditCase{"EscAfterTyping", {'4', '2', kEsc}, kEditRealCancel, kEditIntegerCancel},
        EditCase{"TypedCancelValue", typed("9999"), 9999.0L, 9999},
        EditCase{"TypedRealCancel", typed("-99999"), -99999.0L, 31073},
        EditCase{"SecondPointEnds", typed("1.2.3"), 1.2L, 1},
        EditCase{"MinusInside", typed("5-3"), 5.0L, 5},
        EditCase{"LoneMinus", typed("-"), 0.0L, 0},
        EditCase{"LonePoint", typed("."), 0.0L, 0},
        EditCase{"DoubleMinus", typed("--5"), 0.0L, 0},
        EditCase{"NegativePointFirst", typed("-.5"), -0.5L, 0},
        EditCase{"Fraction", typed("12.7"), 12.7L, 12},
        EditCase{"IntegerWraps", typed("70000"), 70000.0L, 4464},
        EditCase{"NegativeWraps", typed("-40000"), -40000.0L, 25536},
        EditCase{"ArrowsAndLettersIgnored", {'1', 0, 72, 'a', 'X', ' ', 0, 77, '2', kEnter}, 12.0L, 12},
        EditCase{"BackspaceOnEmptyField", {kBackspace, kBackspace, '7', kEnter}, 7.0L, 7},
        EditCase{"BackspaceEverything", {'1', '2', kBackspace, kBackspace, kBackspace, '3', kEnter}, 3.0L, 3},
        // The 16th character ends the entry; only the first 15 count and the
        // following keys are left for the caller.
        EditCase{"SixteenthCharacterEnds", typed("1234567890123456", {'9', kEnter}),
                 123456789012345.0L, static_cast<int16_t>(static_cast<uint16_t>(123456789012345ULL))}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(EditorTest, SixteenthCharacterIsShownAndLeavesLaterKeys) {
  // No Enter is queued: the 16th character itself has to end the edit, or the 9 would be consumed
  // too.
  push(typed("1234567890123456", {'9'}));
  EXPECT_EQ(edit_real(5, 20, ""), 123456789012345.0L);
  ASSERT_TRUE(pc::key_waiting());
  EXPECT_EQ(pc::read_key(), '9');
}

// EXPECT_EQ allows no tolerance, so 0.001, which has no exact binary form, must round to the same
// long double as the literal.
TEST_F(EditorTest, RealReadsToNearestExtended) {
  EXPECT_EQ(text_to_real("0.001"), 0.001L);
  EXPECT_EQ(text_to_real("-123.456"), -123.456L);
  EXPECT_EQ(text_to_real("999999999999999"), 999999999999999.0L);
}

TEST_F(EditorTest, BackspaceBlanksTheLastCharacter) {
  push({'1', '2', kBackspace, '3'});
  EXPECT_THROW(edit_real(5, 20, "Value "), KeysRanOut);
  EXPECT_EQ(pc::screen_text(5, 14, 9), "Value 13 ");  // the 3 in the 2's cell
  EXPECT_EQ(pc::cursor_col(), 22);
  EXPECT_TRUE(pc::cursor_visible());
}

TEST_F(EditorTest, BackspaceNeverLeavesTheField) {
  // Three steps back from column 20 would reach column 17 and eat into the word Value.
  push({kBackspace, kBackspace, kBackspace});
  EXPECT_THROW(edit_integer(5, 20, "Value "), KeysRanOut);
  EXPECT_EQ(pc::screen_text(5, 14, 7), "Value  ");
  EXPECT_EQ(pc::cursor_col(), 20);
}

TEST_F(EditorTest, TypedTextKeepsTheCellsColours) {
  pc::text_background(1);
  pc::text_color(14);
  pc::set_position(5, 1);
  pc::write_text("                                        ");
  push({'4', '2'});
  EXPECT_THROW(edit_real(5, 20, "Value "), KeysRanOut);
  EXPECT_EQ(pc::screen_text(5, 20, 2), "42");
  // Background 1 in the high four bits and colour 14 in the low four make 0x1E.
  EXPECT_EQ(pc::screen_attr(5, 20), 0x1E);
  EXPECT_EQ(pc::screen_attr(5, 14), 0x1E);
}

// The port dialog's prompt: 34 characters before column 40 start at column
// 6, and every way out blanks the 43 cells from there.
class EditorBlanking : public EditorTest, public ::testing::WithParamInterface<int> {};

TEST_P(EditorBlanking, BlanksPromptAndField) {
  // The filler shows every cell the editor touches: 5 before the prompt, 43 blanked and 32 after
  // make up the 80.
  const std::string row(80, '#');
  pc::set_position(11, 1);
  pc::write_text(row.c_str());
  push({'8', '8', '8', GetParam()});
  edit_real(11, 40, "Enter Port Decimal Address to use ");
  EXPECT_EQ(pc::screen_text(11, 1, 5), "#####");
  EXPECT_EQ(pc::screen_text(11, 6, 43), std::string(43, ' '));
  EXPECT_EQ(pc::screen_text(11, 49, 32), std::string(32, '#'));
  EXPECT_FALSE(pc::cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(EndKeys, EditorBlanking, ::testing::Values(kEnter, kEsc),
                         [](const auto& p) { return std::string(p.param == kEnter ? "Enter" : "Esc"); });

TEST_F(EditorTest, PromptEndsBeforeTheField) {
  // With no keys at all the edit stops at its first read, when only the prompt has been drawn.
  push({});
  EXPECT_THROW(edit_integer(11, 40, "Enter Port Decimal Address to use "), KeysRanOut);
  EXPECT_EQ(pc::screen_text(11, 6, 34), "Enter Port Decimal Address to use ");
  EXPECT_EQ(pc::cursor_row(), 11);
  EXPECT_EQ(pc::cursor_col(), 40);
}

}  // namespace

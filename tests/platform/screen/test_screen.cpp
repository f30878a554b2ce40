// The text screen: library and standard-output writes, windows, positions,
// scrolling, modes, bells and the snapshot the renderer reads.
#include <gtest/gtest.h>

#include <string>

#include "platform/screen/headless.h"
#include "platform/screen/screen.h"

namespace {

using namespace pc;

// Each test writes to the one process-wide text screen and reads the cells, the position or the
// renderer's snapshot back. Two write paths are compared throughout: write_text uses the current
// colours, out_text keeps the colours already in each cell. Both share the window, the position
// and the scrolling. Positions are given relative to the window, while the functions that read
// cells back use whole-screen coordinates, both from 1. The fixture resets the screen and then
// sets 80-column mode, because text written before a mode is set does not reach the cells.
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_reset();
    set_video_mode(VideoMode::text80);
  }
  void TearDown() override { screen_reset(); }
};

// Paints `length` cells from (row, col) of the whole screen with `attr`.
void paint(int row, int col, int length, uint8_t attr) {
  // Splits the attribute: 0x4F is foreground 15 on background 4. Colours and position stay changed
  // afterwards, so callers set their own next. The position is relative to the window, which must
  // therefore be the whole screen here.
  text_color(attr & 0x0F);
  text_background(attr >> 4);
  set_position(row, col);
  write_text(std::string(length, ' ').c_str());
}

TEST_F(Screen, LibraryWritesInCurrentColoursStreamKeepsCellColours) {
  text_color(14);
  text_background(1);
  set_position(3, 5);
  write_text("AB");
  EXPECT_EQ(screen_text(3, 4, 4), " AB ");
  // Background times 16 plus foreground: 1 and 14 make 0x1E. The cell after the text keeps the
  // default 0x07.
  EXPECT_EQ(screen_attr(3, 5), 0x1E);
  EXPECT_EQ(screen_attr(3, 6), 0x1E);
  EXPECT_EQ(screen_attr(3, 7), 0x07);

  paint(4, 1, 3, 0x4F);
  text_color(2);
  text_background(0);
  set_position(4, 1);
  // Four characters over a three-cell field: the first three keep 0x4F and the fourth keeps 0x07.
  // The current colour 2 must show up in none of them.
  out_text("xyzw");
  EXPECT_EQ(screen_text(4, 1, 4), "xyzw");
  EXPECT_EQ(screen_attr(4, 1), 0x4F);
  EXPECT_EQ(screen_attr(4, 3), 0x4F);
  EXPECT_EQ(screen_attr(4, 4), 0x07);  // beyond the painted field
}

TEST_F(Screen, ColourArguments) {
  // The foreground keeps its low four bits and the background its low three. 31 on 8 gives 15 on
  // 0, which is 0x0F, and the 128 in 128 + 14 is dropped, leaving 0x1E.
  struct Case {
    int fg, bg;
    uint8_t attr;
  } cases[] = {
      {15, 7, 0x7F}, {0, 9, 0x10}, {4, 15, 0x74}, {31, 8, 0x0F}, {128 + 14, 1, 0x1E},
  };
  for (const Case& c : cases) {
    text_color(c.fg);
    text_background(c.bg);
    set_position(1, 1);
    write_text("#");
    EXPECT_EQ(screen_attr(1, 1), c.attr) << c.fg << "," << c.bg;
  }
}

// Both paths move the same way; each case runs on both.
struct MoveCase {
  const char* name;
  int top, left, bottom, right;  // window
  int row, col;                  // start, window coordinates
  const char* text;
  // Expected screen rows (screen coordinates), text from the window's left.
  struct Row {
    // Screen rows start at 1, so a row of 0 marks an unused entry; cases listing fewer than three
    // rows get it from zero initialisation.
    int row;
    const char* text;
  } rows[3];
  int end_row, end_col;  // position afterwards, window coordinates
};

constexpr char kBlankRow[] =
    "                                                                                ";
constexpr char kEndRow[] =
    "                                                                               E";

// Most of these windows are five columns wide. "ABCDE" from column 4 puts AB in columns 4 and 5
// and wraps CDE. Filling the last column does not move on yet: the wrap or scroll waits for the
// next character, so Z in the last cell leaves the rows in place. A backspace moves left without
// erasing and stops at column 1, so in "AB\bC\b\b\bD" the C replaces B and the third backspace
// does nothing before D replaces A.
const MoveCase kMoves[] = {
    {"wrap at right edge", 5, 10, 7, 14, 1, 4, "ABCDE", {{5, "   AB"}, {6, "CDE  "}}, 2, 4},
    {"line break", 5, 10, 7, 14, 1, 3, "AB\nC", {{5, "  AB "}, {6, "C    "}}, 2, 2},
    {"carriage return", 5, 10, 7, 14, 2, 3, "AB\rC", {{6, "C AB "}}, 2, 2},
    {"backspace", 5, 10, 7, 14, 1, 1, "AB\bC\b\b\bD", {{5, "DC   "}}, 1, 2},
    {"bell leaves no cell", 5, 10, 7, 14, 1, 1, "A\aB", {{5, "AB   "}}, 1, 3},
    {"last cell does not scroll", 5, 10, 7, 14, 3, 5, "Z", {{5, "     "}, {7, "    Z"}}, 3, 5},
    {"wrap on last row scrolls", 5, 10, 7, 14, 3, 4, "YZQ", {{6, "   YZ"}, {7, "Q    "}}, 3, 2},
    {"break on last row scrolls", 5, 10, 7, 14, 3, 2, "R\nS", {{6, " R   "}, {7, "S    "}}, 3, 2},
    {"whole screen bottom right", 1, 1, 25, 80, 25, 80, "E", {{24, kBlankRow}, {25, kEndRow}}, 25, 80},
};

void run_move(const MoveCase& m, bool stream) {
  // A full reset for each run keeps the first path's cells from passing for the second's.
  screen_reset();
  set_video_mode(VideoMode::text80);
  // The window comes first, because the start position is relative to it.
  set_window(m.top, m.left, m.bottom, m.right);
  set_position(m.row, m.col);
  if (stream)
    out_text(m.text);
  else
    write_text(m.text);
  for (const auto& r : m.rows) {
    if (r.row == 0) continue;
    EXPECT_EQ(screen_text(r.row, m.left, m.right - m.left + 1), r.text)
        << m.name << (stream ? " (stream)" : " (library)") << " row " << r.row;
  }
  EXPECT_EQ(position_row(), m.end_row) << m.name;
  EXPECT_EQ(position_col(), m.end_col) << m.name;
  // Nothing outside the window is touched.
  if (m.left > 1) {
    EXPECT_EQ(screen_text(m.top, 1, m.left - 1), std::string(m.left - 1, ' ')) << m.name;
  }
}

TEST_F(Screen, MovementOnBothPaths) {
  for (const MoveCase& m : kMoves) {
    run_move(m, false);
    run_move(m, true);
  }
}

TEST_F(Screen, ScrollMovesWindowRowsOnlyAndBlanksBottomRow) {
  set_window(3, 5, 5, 8);
  text_background(1);
  clear_window();
  // Three rows of four hold twelve characters. The 13th pushes the row of 1s out and lands alone
  // on the new bottom row.
  write_text("1111222233334");  // the 13th character scrolls
  EXPECT_EQ(screen_text(3, 5, 4), "2222");
  EXPECT_EQ(screen_text(4, 5, 4), "3333");
  EXPECT_EQ(screen_text(5, 5, 4), "4   ");
  EXPECT_EQ(screen_attr(5, 8), 0x17);  // library: the current colours
  EXPECT_EQ(screen_text(3, 4, 1), " ");
  // Columns 4 and 9 lie just outside the window and must keep their colours.
  EXPECT_EQ(screen_attr(3, 4), 0x07);
  EXPECT_EQ(screen_attr(3, 9), 0x07);
}

TEST_F(Screen, StreamScrollTakesAttributeAtBottomLeftOfWindow) {
  set_window(3, 5, 4, 8);
  text_background(2);
  clear_window();
  // paint() takes window coordinates, so the whole screen has to be the window while one cell is
  // recoloured.
  set_window(1, 1, 25, 80);
  paint(4, 5, 1, 0x4E);
  // This background must not appear: a stream scroll fills the new row from the cell at the
  // window's bottom left, not from the current colours.
  text_background(6);
  set_window(3, 5, 4, 8);
  set_position(2, 1);
  // "abcd" fills the bottom row and keeps its cell colours, 0x4E then 0x27. The line break then
  // scrolls once, not twice, since the full row had not wrapped yet. The new row is all 0x4E.
  out_text("abcd\n");
  EXPECT_EQ(screen_text(3, 5, 4), "abcd");
  EXPECT_EQ(screen_attr(3, 5), 0x4E);
  EXPECT_EQ(screen_attr(3, 6), 0x27);
  EXPECT_EQ(screen_text(4, 5, 4), "    ");
  EXPECT_EQ(screen_attr(4, 5), 0x4E);
  EXPECT_EQ(screen_attr(4, 8), 0x4E);
}

TEST_F(Screen, PositionsBeyondTheWindowLandOnNearestRowAndColumn) {
  set_window(5, 10, 9, 19);  // 5 rows, 10 columns
  struct Case {
    int row, col, want_row, want_col;
  } cases[] = {
      {1, 1, 1, 1},   {5, 10, 5, 10}, {0, 0, 1, 1},     {-7, 4, 1, 4},
      {3, -1, 3, 1},  {6, 11, 5, 10}, {100, 3, 5, 3},   {2, 32767, 2, 10},
  };
  // Row and column are limited separately: 100, 3 becomes 5, 3. Writing a star proves that the
  // cell matches the reported position; the window starts at row 5 and column 10, so window 1, 1
  // is screen 5, 10.
  for (const Case& c : cases) {
    set_position(c.row, c.col);
    EXPECT_EQ(position_row(), c.want_row) << c.row << "," << c.col;
    EXPECT_EQ(position_col(), c.want_col) << c.row << "," << c.col;
    write_text("*");
    EXPECT_EQ(screen_char(4 + c.want_row, 9 + c.want_col), '*') << c.row << "," << c.col;
  }
}

TEST_F(Screen, WindowWithSwappedOrOutsideCornersIsIgnored) {
  struct Case {
    VideoMode mode;
    int top, left, bottom, right;
  } cases[] = {
      {VideoMode::text80, 6, 5, 5, 10},  {VideoMode::text80, 5, 10, 6, 9},  {VideoMode::text80, 0, 1, 25, 80},
      {VideoMode::text80, 1, 0, 25, 80}, {VideoMode::text80, 1, 1, 26, 80}, {VideoMode::text80, 1, 1, 25, 81},
      {VideoMode::text40, 1, 1, 25, 41}, {VideoMode::text40, 2, 39, 3, 50},
  };
  for (const Case& c : cases) {
    set_video_mode(c.mode);
    // A valid window and a position inside it are set first, so a refused call can be seen to
    // leave both alone. Window position 2, 2 is then still screen cell 3, 4, where the W must
    // land.
    set_window(2, 3, 4, 6);
    set_position(2, 2);
    set_window(c.top, c.left, c.bottom, c.right);
    EXPECT_EQ(position_row(), 2);
    EXPECT_EQ(position_col(), 2);
    write_text("W");
    EXPECT_EQ(screen_char(3, 4), 'W') << c.top << "," << c.left << "," << c.bottom << "," << c.right;
  }
  set_video_mode(VideoMode::text40);
  set_window(25, 40, 25, 40);  // one cell is a window
  write_text("Q");
  EXPECT_EQ(screen_char(25, 40), 'Q');
}

TEST_F(Screen, ClearWindowFillsOnlyTheWindowInCurrentColours) {
  set_window(5, 10, 19, 29);
  text_background(7);
  text_color(0);
  // Moves away from the corner so that the return to 1, 1 after clearing can be seen.
  set_position(3, 3);
  clear_window();
  EXPECT_EQ(position_row(), 1);
  EXPECT_EQ(position_col(), 1);
  // Two opposite corners are tested inside the window, then the cells directly above, left, below
  // and right of it.
  EXPECT_EQ(screen_attr(5, 10), 0x70);
  EXPECT_EQ(screen_attr(19, 29), 0x70);
  EXPECT_EQ(screen_attr(4, 10), 0x07);
  EXPECT_EQ(screen_attr(5, 9), 0x07);
  EXPECT_EQ(screen_attr(20, 29), 0x07);
  EXPECT_EQ(screen_attr(19, 30), 0x07);
  write_text("T");
  EXPECT_EQ(screen_char(5, 10), 'T');
}

TEST_F(Screen, ModeSwitchResetsState) {
  // The first pass selects the mode already in use, which must reset window, colours, position and
  // cursor just as a real change does.
  for (VideoMode mode : {VideoMode::text80, VideoMode::text40}) {
    set_window(3, 3, 10, 20);
    text_color(14);
    text_background(4);
    clear_window();
    set_position(4, 4);
    hide_cursor();
    set_video_mode(mode);
    EXPECT_EQ(video_mode(), mode);
    EXPECT_EQ(screen_columns(), mode == VideoMode::text40 ? 40 : 80);
    EXPECT_EQ(position_row(), 1);
    EXPECT_EQ(position_col(), 1);
    EXPECT_TRUE(cursor_visible());
    EXPECT_EQ(screen_attr(5, 5), 0x07);
    EXPECT_EQ(screen_char(5, 5), ' ');
    write_text("m");
    EXPECT_EQ(screen_char(1, 1), 'm');
    EXPECT_EQ(screen_attr(1, 1), 0x07);
  }
}

TEST_F(Screen, FortyColumnsWrapAtColumnForty) {
  set_video_mode(VideoMode::text40);
  set_position(1, 38);
  write_text("ABCDE");
  EXPECT_EQ(screen_row(1).size(), 40u);
  EXPECT_EQ(screen_text(1, 38, 3), "ABC");
  EXPECT_EQ(screen_text(2, 1, 3), "DE ");
  // Column 55 would fit in 80 columns but is limited to 40 in this mode.
  set_position(10, 55);
  EXPECT_EQ(position_col(), 40);
  // An error count too long for its row continues on the next one.
  set_position(10, 35);
  write_text("E1234567");
  EXPECT_EQ(screen_text(10, 35, 6), "E12345");
  EXPECT_EQ(screen_text(11, 1, 2), "67");
}

TEST_F(Screen, FormattedWritesAndLongTextStayInsideTheBuffer) {
  set_position(2, 1);
  write_textf("%d|%5.2f|%s", 42, 3.14159, "ok");
  EXPECT_EQ(screen_text(2, 1, 13), "42| 3.14|ok  ");
  set_position(3, 1);
  out_textf("%-4s.", "ab");
  EXPECT_EQ(screen_text(3, 1, 5), "ab  .");

  // 3000 characters: wraps and scrolls many times, the last ones on row 25.
  std::string longer(2999, 'a');
  longer += 'Z';
  // The 3000 characters fill 37 rows and 40 columns of the next, so the position is left at column
  // 41.
  set_position(1, 1);
  write_textf("%s", longer.c_str());
  EXPECT_EQ(screen_char(25, 40), 'Z');  // 3000 = 37 * 80 + 40
  EXPECT_EQ(screen_text(25, 41, 2), "  ");
  // Continuing from column 41, 40 + 3000 makes exactly 38 rows, so Z ends in the last cell and the
  // scroll that would follow has not happened: the row above still ends in "a".
  out_textf("%s", longer.c_str());
  EXPECT_EQ(screen_char(25, 80), 'Z');
  EXPECT_EQ(screen_char(24, 80), 'a');
}

TEST_F(Screen, BellsAreCountedAndChangeNoCell) {
  uint64_t before = bells_rung();
  uint64_t generation = 0;
  ScreenSnapshot snap;
  // Brings the generation up to date, so that the later snapshot can only report what the bells
  // changed.
  ASSERT_TRUE(screen_snapshot(snap, generation));
  write_text("\a");
  out_text("\a\a");
  bell();
  EXPECT_EQ(bells_rung(), before + 4);
  EXPECT_EQ(screen_char(1, 1), ' ');
  EXPECT_EQ(position_col(), 1);
  EXPECT_TRUE(screen_snapshot(snap, generation));  // the renderer sees a change
}

TEST_F(Screen, SnapshotReportsChangesCursorAndWindowCoordinates) {
  ScreenSnapshot snap;
  uint64_t generation = 0;
  ASSERT_TRUE(screen_snapshot(snap, generation));
  // The call updates the generation it is given, and returns false while nothing has changed since
  // that one.
  EXPECT_FALSE(screen_snapshot(snap, generation));  // nothing changed
  set_window(5, 10, 19, 29);
  set_position(2, 3);
  ASSERT_TRUE(screen_snapshot(snap, generation));
  EXPECT_EQ(snap.mode, VideoMode::text80);
  EXPECT_EQ(snap.columns, 80);
  EXPECT_TRUE(snap.cursor_visible);
  // Snapshot cursors use screen coordinates: 5 + 2 - 1 is row 6 and 10 + 3 - 1 is column 12.
  EXPECT_EQ(snap.cursor_row, 6);
  EXPECT_EQ(snap.cursor_col, 12);
  // This is the window's last column but one, so "a" goes to screen column 28 and "b" to 29, index
  // 28 in the cell array.
  set_position(15, 19);
  write_text("ab");  // the last cell of the window: the cursor stays on it
  hide_cursor();
  ASSERT_TRUE(screen_snapshot(snap, generation));
  EXPECT_FALSE(snap.cursor_visible);
  EXPECT_EQ(snap.cursor_row, 19);
  EXPECT_EQ(snap.cursor_col, 29);
  EXPECT_EQ(snap.cells[18][28].ch, 'b');
}

TEST_F(Screen, ReadoutModelLastsUntilClearedOrTheModeChanges) {
  ScreenSnapshot snap;
  uint64_t generation = 0;
  // The result of the call is ignored on purpose: when nothing changed, snap still holds the last
  // state, and that is the one wanted.
  auto shown = [&] {
    screen_snapshot(snap, generation);
    return snap.model_shown;
  };
  ReadoutModel model{};
  std::snprintf(model.title, sizeof model.title, "Master Mode");
  model.axes[0].letter = 'X';
  readout_model_set(model);
  ASSERT_TRUE(shown());
  EXPECT_STREQ(snap.model.title, "Master Mode");
  readout_model_set(model);  // the same model: nothing changed
  EXPECT_FALSE(screen_snapshot(snap, generation));
  model.axes[0].value[0] = '1';
  readout_model_set(model);
  ASSERT_TRUE(shown());
  EXPECT_EQ(snap.model.axes[0].value[0], '1');
  set_video_mode(VideoMode::text80);  // the same mode: a redraw keeps it
  EXPECT_TRUE(shown());
  set_video_mode(VideoMode::text40);
  EXPECT_FALSE(shown());
  readout_model_set(model);
  ASSERT_TRUE(shown());
  readout_model_clear();
  EXPECT_FALSE(shown());
}

TEST_F(Screen, StartModeTextGoesToSinkOrBuffer) {
  // Undoes the mode set by the fixture, since start-mode output exists only before a mode is
  // chosen.
  screen_reset();
  EXPECT_EQ(video_mode(), VideoMode::start);
  EXPECT_EQ(screen_columns(), 80);
  out_text("\nENCODE.CFG missing\a\n");
  write_text("Press");
  // The bell is counted but left out of the text, and both write paths add to the same output.
  EXPECT_STREQ(start_mode_output(), "\nENCODE.CFG missing\nPress");
  EXPECT_EQ(bells_rung(), 1u);
  EXPECT_EQ(screen_char(2, 1), ' ');  // the cell buffer is not written

  // The sink is given a lambda without captures, so the text has to live in a static. It is
  // cleared because a static keeps its content if the test is repeated.
  static std::string sunk;
  sunk.clear();
  set_start_mode_sink([](const char* text, unsigned length) { sunk.append(text, length); });
  out_textf("%s %d", "Cannot", 7);
  EXPECT_EQ(sunk, "Cannot 7");
  // While a sink is set it gets the text instead of the buffer, which stays as it was.
  EXPECT_STREQ(start_mode_output(), "\nENCODE.CFG missing\nPress");
  set_video_mode(VideoMode::text80);
  write_text("cells");
  EXPECT_EQ(sunk, "Cannot 7");
  EXPECT_EQ(screen_text(1, 1, 5), "cells");
  // The static outlives this test but the sink must not: later tests would write into it.
  set_start_mode_sink(nullptr);
}

TEST_F(Screen, HeadlessViewReadsRowsAttributesAndUtf8) {
  set_video_mode(VideoMode::text40);
  text_color(4);
  text_background(1);
  set_position(24, 2);
  write_text("\xC8\xCD\xBC\xF8\x10");
  EXPECT_EQ(screen_text(24, 1, 7), " \xC8\xCD\xBC\xF8\x10 ");
  EXPECT_EQ(screen_text_utf8(24, 2, 5), "╚═╝°►");
  // Two hex digits a cell: 07 for the untouched first column, then 14 for red on blue. Forty
  // columns therefore make 80 characters.
  EXPECT_EQ(screen_attr_row(24).substr(0, 8), "07141414");
  EXPECT_EQ(screen_attr_row(24).size(), 80u);
  EXPECT_EQ(screen_text(24, 39, 5), "  ");  // cut at the mode's edge
  EXPECT_EQ(screen_text(26, 1, 5), "");
  // Outside the mode's columns the attribute reads as 0, which differs from the 0x07 of an
  // untouched cell.
  EXPECT_EQ(screen_attr(1, 41), 0);
  EXPECT_EQ(screen_row_utf8(24).substr(0, 1), " ");
  std::string dump = screen_dump();
  EXPECT_NE(dump.find("╚═╝°►"), std::string::npos);
  // Five characters from column 2 leave the cursor at column 7.
  EXPECT_NE(dump.find("cursor 24,7"), std::string::npos);
}

TEST_F(Screen, NullTextIsIgnored) {
  write_text(nullptr);
  out_text(nullptr);
  // Neither call may move the position, let alone read through the null pointer.
  EXPECT_EQ(position_col(), 1);
}

}  // namespace

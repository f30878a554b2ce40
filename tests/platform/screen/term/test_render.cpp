// The cell buffer as terminal cells, and what drawing a change costs.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

#include "platform/screen/term/glyphs.h"
#include "platform/screen/term/paint.h"
#include "platform/screen/term/render.h"

namespace {

using namespace pc::term;
using pc::Cell;
using pc::ScreenSnapshot;
using pc::VideoMode;

// Hand-built snapshots of the cell buffer are turned into terminal cells and, further down,
// painted through curses to count or read the bytes sent. Tests start from blank(), write fields
// with put() and compare the draws between two snapshots, or the bytes between two frames.
// Snapshot rows and columns count from 1 while terminal ones count from 0, and a 40-column cell
// covers two terminal columns. The painter remembers its last frame, so the order of draws decides
// what each one costs.
ScreenSnapshot blank(VideoMode mode) {
  ScreenSnapshot s;
  // Gives the fields not set below a known zero value, such as no readout model shown. This relies
  // on the snapshot staying a plain struct without constructors or owned memory.
  std::memset(&s, 0, sizeof s);
  s.mode = mode;
  s.columns = mode == VideoMode::text40 ? 40 : 80;
  s.cursor_visible = false;
  s.cursor_row = s.cursor_col = 1;
  // Light grey on black everywhere, so two blank snapshots of one mode differ only where put()
  // wrote.
  for (auto& row : s.cells)
    for (Cell& c : row) c = {' ', 0x07};
  return s;
}

void put(ScreenSnapshot& s, int row, int col, const char* text, uint8_t attr) {
  // Row and column are 1-based and the array is 0-based. Nothing wraps or is clipped: the caller
  // must keep the text inside the row. A zero byte ends the text, so character 0 cannot be written
  // this way.
  for (int i = 0; text[i]; ++i) s.cells[row - 1][col - 1 + i] = {static_cast<uint8_t>(text[i]), attr};
}

TEST(Render, PcColoursMapToAnsiWithRedAndBlueSwapped) {
  // PC: 0 black 1 blue 2 green 3 cyan 4 red 5 magenta 6 brown 7 grey, +8 bright.
  // ANSI: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white.
  const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  // The PC has blue in bit 0 and red in bit 2, ANSI the reverse, so those two bits change places
  // and the bright bit stays: yellow is 14 (1110) on the PC and 11 (1011) in ANSI.
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansi_colour(pc), expected[pc]) << "PC colour " << pc;
}

TEST(Render, BrightColoursAreAnsiBrightOrBoldOnEightColourTerminals) {
  struct Case {
    uint8_t attr;
    bool sixteen;
    TermCell want;
  };
  // The low four bits are the foreground, the next three the background. 0x1E is foreground 14 on
  // background 1: ANSI 11 on 4 with sixteen colours. With eight, 14 loses its bright bit, becomes
  // 6, maps to 3 and turns bold instead. 0xF4 has its top bit ignored, so its background is 7.
  const Case cases[] = {
      {0x1E, true, {U'A', 11, 4, false}},   // yellow on blue
      {0x1E, false, {U'A', 3, 4, true}},    // brown, bold
      {0x07, false, {U'A', 7, 0, false}},   // light grey on black
      {0x4F, true, {U'A', 15, 1, false}},   // bright white on red
      {0x71, false, {U'A', 4, 7, false}},   // blue on grey
      {0xF4, true, {U'A', 1, 7, false}},    // background taken modulo 8
  };
  for (const Case& c : cases) {
    RenderStyle style{true, c.sixteen};
    EXPECT_EQ(term_cell({'A', c.attr}, style), c.want) << std::hex << int(c.attr) << " " << c.sixteen;
  }
}

TEST(Render, Cp437GlyphsAsUnicodeOrAsciiStandIns) {
  struct Case {
    uint8_t ch;
    char32_t unicode;
    char ascii;
  };
  const Case cases[] = {
      {'A', U'A', 'A'},      {0xC9, U'╔', '+'}, {0xCD, U'═', '-'}, {0xBA, U'║', '|'},
      {0xC4, U'─', '-'},     {0xDA, U'┌', '+'}, {0xDB, U'█', '#'}, {0xB1, U'▒', ':'},
      {0x10, U'►', '>'},     {0xF8, U'°', 'o'}, {0x00, U' ', ' '},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_glyph(c.ch, true), c.unicode) << std::hex << int(c.ch);
    EXPECT_EQ(cp437_glyph(c.ch, false), static_cast<char32_t>(c.ascii)) << std::hex << int(c.ch);
  }
}

TEST(Render, FortyColumnSecondHalfContinuesLinesAndBlocksOnly) {
  struct Case {
    uint8_t ch, fill;
  };
  const Case cases[] = {
      {'A', ' '},   {0xC4, 0xC4}, {0xCD, 0xCD}, {0xDB, 0xDB}, {0xB0, 0xB0}, {0xDC, 0xDC},
      {0xDF, 0xDF}, {0xDA, 0xC4}, {0xC3, 0xC4}, {0xC5, 0xC4}, {0xC9, 0xCD}, {0xCC, 0xCD},
      {0xD5, 0xCD}, {0xD6, 0xC4}, {0xBF, ' '},  {0xBB, ' '},  {0xB3, ' '},  {0xBA, ' '},
      {0xB9, ' '},  {0xDD, ' '},  {0x10, ' '},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_code(c.ch), c.fill) << std::hex << int(c.ch);
}

TEST(Render, FortyColumnCellFillsTwoTerminalColumnsInItsColours) {
  ScreenSnapshot s = blank(VideoMode::text40);
  // Columns 5 and 6 are cells 4 and 5 counted from 0, which cover terminal columns 8 to 11; row 3
  // becomes row 2. The corner is followed by its fill and the line character by itself.
  put(s, 3, 5, "\xC9\xCD", 0x1E);
  ScreenSnapshot before = blank(VideoMode::text40);
  std::vector<TermDraw> out;
  render_changes(s, &before, RenderStyle{}, out);
  ASSERT_EQ(out.size(), 4u);
  const char32_t glyphs[4] = {U'╔', U'═', U'═', U'═'};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].row, 2);
    EXPECT_EQ(out[i].col, 8 + i);
    EXPECT_EQ(out[i].cell, (TermCell{glyphs[i], 11, 4, false}));
  }
}

TEST(Render, OnlyChangedCellsAreDrawnAndAModeChangeRedrawsAll) {
  ScreenSnapshot a = blank(VideoMode::text80);
  std::vector<TermDraw> out;
  // With no earlier snapshot each cell counts as changed: 25 rows of 80.
  render_changes(a, nullptr, RenderStyle{}, out);
  EXPECT_EQ(out.size(), 25u * 80u);

  out.clear();
  render_changes(a, &a, RenderStyle{}, out);
  EXPECT_TRUE(out.empty());

  ScreenSnapshot b = a;
  put(b, 10, 16, "   12.345000", 0x0E);
  out.clear();
  render_changes(b, &a, RenderStyle{}, out);
  // The three leading spaces count as well: the character is the same as before but the attribute
  // went from 0x07 to 0x0E. Columns 16 to 27 become 15 to 26.
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out.front().row, 9);
  EXPECT_EQ(out.front().col, 15);
  EXPECT_EQ(out.back().col, 26);

  ScreenSnapshot c = blank(VideoMode::text40);
  out.clear();
  // Both snapshots are blank, yet everything is redrawn because the mode differs. The count stays
  // at 80 a row since each of the 40 cells is two columns wide.
  render_changes(c, &a, RenderStyle{}, out);
  EXPECT_EQ(out.size(), 25u * 80u);
}

TEST(Render, CursorDoublesItsColumnInFortyColumnMode) {
  ScreenSnapshot s = blank(VideoMode::text40);
  s.cursor_visible = true;
  s.cursor_row = 10;
  s.cursor_col = 16;
  // Column 16 has 15 cells before it, each two wide, which makes 30.
  EXPECT_EQ(term_cursor(s), (TermCursor{true, 9, 30}));
  s = blank(VideoMode::text80);
  s.cursor_row = 25;
  s.cursor_col = 80;
  // The position is worked out even while the cursor is hidden.
  EXPECT_EQ(term_cursor(s), (TermCursor{false, 24, 79}));
}

// A changed 12-character field may cost about 60 bytes: in 40 columns it is
// 24 terminal cells, plus a cursor move and the attribute changes (bold and
// two colours on an 8-colour terminal).
constexpr uint64_t kFieldBytes = 64;

// Output through curses into a file, as a terminal of each type sees it:
// 256 colours, 8 colours (bold for bright), none at all.
class PaintedBytes : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // The name is copied at once because a later setlocale call may overwrite the returned text.
    // It is saved before either skip, since TearDown runs after a skip too and puts the locale
    // back.
    saved_ = std::setlocale(LC_CTYPE, nullptr);
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    painter_ = painter_open_counting(GetParam());
    if (!painter_) GTEST_SKIP() << "no terminfo entry for " << GetParam();
  }
  void TearDown() override {
    painter_close(painter_);
    std::setlocale(LC_CTYPE, saved_.c_str());
  }
  // The counter only grows, so the cost of one frame is the difference around its draw.
  uint64_t draw(const ScreenSnapshot& s) {
    uint64_t before = painter_bytes(painter_);
    painter_draw(painter_, s);
    return painter_bytes(painter_) - before;
  }
  std::string saved_;
  Painter* painter_ = nullptr;
};

TEST_P(PaintedBytes, IdleFrameWritesNothingAndOneFieldStaysSmall) {
  ScreenSnapshot s = blank(VideoMode::text40);
  put(s, 1, 1, "\xC9\xCD\xCD\xCD\xBB", 0x1F);
  put(s, 10, 2, "X", 0x0E);
  put(s, 10, 8, "  1234.56789", 0x0F);
  EXPECT_GT(draw(s), 0u);
  // Drawing the same snapshot again must cost nothing, which keeps an idle screen silent on a slow
  // line.
  EXPECT_EQ(draw(s), 0u);
  put(s, 10, 8, "-9876.012340", 0x0F);  // every character changes
  uint64_t field = draw(s);
  EXPECT_GT(field, 0u);
  EXPECT_LE(field, kFieldBytes);
  EXPECT_EQ(draw(s), 0u);
}

TEST_P(PaintedBytes, EightyColumnFieldAndCursorMove) {
  ScreenSnapshot s = blank(VideoMode::text80);
  s.cursor_visible = true;
  // The first frame paints the whole screen and is left out of the limit.
  draw(s);
  // Twelve characters from column 30 end at column 41, and the cursor then goes to 42, right
  // behind them.
  put(s, 12, 30, "Press F1 now", 0x1E);
  s.cursor_col = 42;
  s.cursor_row = 12;
  EXPECT_LE(draw(s), kFieldBytes);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PaintedBytes,
                         ::testing::Values("xterm-256color", "xterm", "vt100"),
                         [](const auto& p) {
                           std::string n = p.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace

namespace {

// A terminal smaller than 80x25 is asked once to grow, to no less than it
// is, and tells how to make it larger while it stays small (tmux, say,
// ignores the request).
struct SmallCase {
  const char* name;
  int rows, cols;
  // The tail of the resize request: 8, then rows, then columns, then "t".
  const char* request;
};
// GoogleTest prints a failing parameter through this function; without it the struct would show as
// raw bytes.
void PrintTo(const SmallCase& c, std::ostream* os) { *os << c.name; }

class SmallTerminal : public ::testing::TestWithParam<SmallCase> {};

TEST_P(SmallTerminal, AsksOnceToGrowThenSaysHow) {
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  ASSERT_TRUE(out && in);
  Painter* p = painter_open(out, in, "xterm");
  if (!p) GTEST_SKIP() << "no terminfo entry for xterm";
  const SmallCase& c = GetParam();
  // The request takes the larger of what is needed and what is there, for each direction: 24 by 80
  // asks for 25;80, 40 rows by 70 columns for 40;80, and 20 by 100 for 25;100.
  painter_resize(p, c.rows, c.cols);
  painter_draw(p, blank(VideoMode::text80));
  painter_resize(p, c.rows - 1, c.cols);  // still too small: not asked again
  painter_draw(p, blank(VideoMode::text80));
  painter_close(p);
  std::fflush(out);
  std::string bytes;
  std::rewind(out);
  // ch is an int so that a byte of 0xFF is not mistaken for EOF.
  for (int ch; (ch = std::fgetc(out)) != EOF;) bytes += static_cast<char>(ch);
  std::fclose(out);
  std::fclose(in);
  size_t asked = bytes.find(std::string("\033[") + c.request);
  EXPECT_NE(asked, std::string::npos);
  // The search starts one past the first request. Had none been found, npos + 1 wraps to 0 and the
  // whole output is searched.
  EXPECT_EQ(bytes.find("\033[8;", asked + 1), std::string::npos) << "asked twice";
  // The message gives columns before rows, the opposite of the request. Both sizes must appear,
  // which shows that the notice follows a resize even when no new request is sent.
  const std::string size = "Terminal too small: 80x25 needed, now " + std::to_string(c.cols) + "x";
  EXPECT_NE(bytes.find(size + std::to_string(c.rows)), std::string::npos);
  EXPECT_NE(bytes.find(size + std::to_string(c.rows - 1)), std::string::npos);
  if (c.cols >= 44) {  // the hint's lines fit unwrapped
    EXPECT_NE(bytes.find(kGrowHint1), std::string::npos);
    EXPECT_NE(bytes.find(kGrowHint2), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminal,
                         ::testing::Values(SmallCase{"Standard80x24", 24, 80, "8;25;80t"},
                                           SmallCase{"Narrow60x20", 20, 60, "8;25;80t"},
                                           SmallCase{"TallAndNarrow70x40", 40, 70, "8;40;80t"},
                                           SmallCase{"WideAndLow100x20", 20, 100, "8;25;100t"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StartModeText, Cp437AsUtf8OrAsciiWithoutTheBell) {
  struct Case {
    std::string cp437;
    bool utf8;
    std::string want;
  };
  const Case cases[] = {
      {"Settings missing.\n", true, "Settings missing.\n"},
      {"\x10 25\xF8\r\n", true, "► 25°\r\n"},
      {"\xC9\xCD\xBB", true, "╔═╗"},
      {"\xC9\xCD\xBB \x10", false, "+-+ >"},
      {"ding\x07!", true, "ding!"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_terminal_text(out, c.cp437.data(), static_cast<unsigned>(c.cp437.size()), c.utf8);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "platform/screen/headless.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/setup/help_viewer.h"
#include "screen_fixture.h"

namespace {

constexpr int kUp = 72, kDown = 80, kPgUp = 73, kPgDn = 81;

// The page is the text window rows 2-24, columns 10-70: window row r is
// screen row r + 1.
constexpr size_t kPageWidth = 61;
std::string page_row(int row) { return pc::screen_text(row + 1, 10, kPageWidth); }
// `text` as a page row shows it.
std::string as_row(const std::string& text) { return padded(text, kPageWidth); }

// "line 1" to "line n", each with its line end.
std::string numbered_lines(int n, const char* end = "\n") {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + end;
  return text;
}

class HelpViewer : public frame_test::FrameTest {
 protected:
  void write_help(const std::string& bytes) { frame_test::write_bytes(dir_ / "quad.hlp", bytes); }
  // The viewer after `keys`, left open.
  static void run_open(const std::vector<int>& keys) {
    for (int k : keys) pc::push_key(k);
    EXPECT_THROW(help_viewer(), KeysRanOut);
  }
  // The number of the file line on window row 1 ("line 7" -> 7), checking
  // that the 21 rows below follow it and that row 23 is empty.
  static void expect_page_from(int first) {
    for (int row = 1; row <= 22; ++row)
      EXPECT_EQ(page_row(row), as_row("line " + std::to_string(first + row - 1))) << "row " << row;
    EXPECT_EQ(page_row(23), as_row(""));
  }
};

TEST_F(HelpViewer, DrawsTheFrame) {
  write_help(numbered_lines(40));
  run_open({});
  EXPECT_EQ(pc::video_mode(), pc::VideoMode::text80);
  EXPECT_EQ(pc::screen_text(1, 37, 6), " HELP ");
  EXPECT_EQ(pc::screen_attr(1, 38) & 0x0F, 0x00);
  EXPECT_EQ(pc::screen_row(25),
            padded("      Up & Down arrow keys        PgUp        PgDn        Esc to return...  ", 80));
  EXPECT_EQ(pc::screen_attr(25, 7) & 0x0F, 0x00);
  EXPECT_EQ(pc::screen_attr(25, 77) & 0x0F, 14);  // the one yellow blank
  // Backgrounds 15 and 9 are taken modulo 8: light grey bars, blue page.
  EXPECT_EQ(pc::screen_attr(25, 1) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(1, 80) >> 4, 7);
  EXPECT_EQ(pc::screen_attr(24, 1) >> 4, 1);
  EXPECT_EQ(pc::screen_attr(12, 5) >> 4, 1);
  EXPECT_EQ(pc::screen_attr(3, 10), 0x1E);  // page text: yellow on blue
  EXPECT_EQ(pc::screen_text(2, 1, 9), std::string(9, ' '));
  EXPECT_FALSE(pc::cursor_visible());
}

struct PageCase {
  const char* name;
  std::vector<int> keys;
  int first_line;  // file line on window row 1
};

class HelpViewerPaging : public HelpViewer, public ::testing::WithParamInterface<PageCase> {};

TEST_P(HelpViewerPaging, ShowsTheLines) {
  write_help(numbered_lines(100));
  run_open(GetParam().keys);
  expect_page_from(GetParam().first_line);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HelpViewerPaging,
    ::testing::Values(PageCase{"FirstPageSkipsTwoLines", {}, 3},
                      PageCase{"Down", {0, kDown}, 4},
                      PageCase{"PgDn", {0, kPgDn}, 24},
                      PageCase{"PgDnTwice", {0, kPgDn, 0, kPgDn}, 45},
                      PageCase{"UpOnTheFirstPage", {0, kUp}, 3},
                      PageCase{"PgUpOnTheFirstPage", {0, kPgUp}, 3},
                      PageCase{"DownUp", {0, kDown, 0, kDown, 0, kUp}, 4},
                      PageCase{"PgDnPgUp", {0, kPgDn, 0, kPgUp}, 3},
                      PageCase{"PgDnUp", {0, kPgDn, 0, kUp}, 23},
                      // The plain keys with the same codes act alike.
                      PageCase{"CapitalP", {'P'}, 4},
                      PageCase{"CapitalQ", {'Q'}, 24},
                      PageCase{"CapitalH", {'P', 'P', 'H'}, 4},
                      PageCase{"CapitalI", {'Q', 'I'}, 3},
                      PageCase{"OtherKeysDoNothing", {'x', 'q', 0, 59, 13}, 3}),
    [](const auto& p) { return std::string(p.param.name); });

// While the viewer waits for its first key, a mark goes on the page's empty
// row and one more key is given; then the viewer is left waiting.
int next_key = 0;
int empty_calls = 0;
void mark_then_key() {
  if (++empty_calls > 1) throw KeysRanOut();
  pc::set_position(23, 1);
  pc::write_text("mark");
  pc::push_key(next_key);
}

struct WaitCase {
  int key;
  bool redrawn;
  uint64_t bells;
};

class HelpViewerWait : public HelpViewer, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(HelpViewerWait, RedrawsOnlyForAPagingKey) {
  write_help(numbered_lines(40));
  next_key = GetParam().key;
  empty_calls = 0;
  pc::set_empty_queue_handler(mark_then_key);
  EXPECT_THROW(help_viewer(), KeysRanOut);
  EXPECT_EQ(page_row(23), as_row(GetParam().redrawn ? "" : "mark"));
  EXPECT_EQ(pc::bells_rung(), GetParam().bells);
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpViewerWait,
                         ::testing::Values(WaitCase{'x', false, 1}, WaitCase{13, false, 1},
                                           WaitCase{'h', false, 1}, WaitCase{'P', true, 0},
                                           WaitCase{'H', true, 0}),
                         [](const auto& p) {
                           return p.param.key == 13 ? std::string("Enter") : "Key_" + std::string(1, char(p.param.key));
                         });

TEST_F(HelpViewer, EscReturns) {
  write_help(numbered_lines(40));
  pc::push_keys({0, kDown, 'x', kEsc, '7'});
  help_viewer();
  EXPECT_EQ(pc::read_key(), '7');
  EXPECT_EQ(pc::bells_rung(), 1u);
}

TEST_F(HelpViewer, ALongLineShowsAsTwo) {
  const std::string long_line(74, 'a');
  const std::string rest(26, 'b');
  write_help("one\ntwo\n" + long_line + rest + "\nnext\n");
  run_open({});
  // The first 74 characters wrap to the next row; the remaining 26 are
  // written over that continuation.
  EXPECT_EQ(page_row(1), std::string(61, 'a'));
  EXPECT_EQ(page_row(2), as_row(rest));
  EXPECT_EQ(page_row(3), as_row("next"));
  EXPECT_EQ(page_row(4), as_row(""));
}

TEST_F(HelpViewer, ALineOfExactly74KeepsItsEndVisible) {
  // Its line end is read as a line of its own, which leaves the wrapped
  // end of the 74 characters standing.
  write_help("one\ntwo\n" + std::string(61, 'a') + std::string(13, 'c') + "\nnext\n");
  run_open({});
  EXPECT_EQ(page_row(1), std::string(61, 'a'));
  EXPECT_EQ(page_row(2), as_row(std::string(13, 'c')));
  EXPECT_EQ(page_row(3), as_row("next"));
}

TEST_F(HelpViewer, ALongLastLineDoesNotScrollThePage) {
  std::string text = numbered_lines(23);
  text += std::string(70, 'z') + "\n";  // the page's last line, index 23
  write_help(text);
  run_open({});
  EXPECT_EQ(page_row(1), as_row("line 3"));
  EXPECT_EQ(page_row(21), as_row("line 23"));
  EXPECT_EQ(page_row(22), std::string(61, 'z'));
  EXPECT_EQ(page_row(23), as_row(std::string(9, 'z')));
}

TEST_F(HelpViewer, RowsBeyondTheEndStayBlank) {
  write_help(numbered_lines(30));
  run_open({0, kPgDn});  // indices 23 to 44
  for (int row = 1; row <= 7; ++row) EXPECT_EQ(page_row(row), as_row("line " + std::to_string(23 + row)));
  for (int row = 8; row <= 23; ++row) EXPECT_EQ(page_row(row), as_row("")) << row;
}

TEST_F(HelpViewer, CarriageReturnsBeforeLineEndsAreDropped) {
  write_help(numbered_lines(30, "\r\n"));
  run_open({});
  expect_page_from(3);
}

struct OddFileCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> rows;  // window rows from 1; the rest blank
};

class HelpViewerOddFiles : public HelpViewer, public ::testing::WithParamInterface<OddFileCase> {};

TEST_P(HelpViewerOddFiles, ShowSomethingSound) {
  const OddFileCase& c = GetParam();
  write_help(c.bytes);
  run_open({0, kDown, 0, kUp});
  const std::vector<std::string>& rows = c.rows;
  for (int row = 1; row <= 23; ++row) {
    const std::string expected = row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
    EXPECT_EQ(page_row(row), as_row(expected)) << "row " << row;
  }
  EXPECT_EQ(pc::bells_rung(), 0u);
}

std::string no_line_ends() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, HelpViewerOddFiles,
    ::testing::Values(
        OddFileCase{"Empty", "", {}},
        OddFileCase{"OnlyTwoLines", "one\ntwo\n", {}},
        // 200 characters and no line end: reads of 74, 74 and 52; the
        // third read is the first line shown.
        OddFileCase{"NoLineEnds", no_line_ends(), {no_line_ends().substr(148)}},
        // NUL, bell, backspace and a lone carriage return show as blanks;
        // other bytes as their glyphs.
        OddFileCase{"Binary",
                    std::string("a\nb\nx\0y\az\bw\rv\x01\xFF", 15) + "\nend",
                    {std::string("x y z w v\x01\xFF"), "end"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The message as it stands, then the file, the folders looked in (this one
// first) and the reason, wrapped over the page's rows from row 13 down.
struct MissingCase {
  const char* name;
  void (*make)();  // what stands at quad.hlp in the current folder
  const char* reason;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class HelpViewerMissing : public HelpViewer, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(HelpViewerMissing, SaysWhichFileWhereAndWhy) {
  GetParam().make();
  run_open({});
  EXPECT_EQ(page_row(11), as_row("                 File does not exist"));
  EXPECT_EQ(page_row(12), as_row("                    Press any key to continue..."));
  // The line may be broken at a space onto the next row: the rows are
  // read as words.
  std::string below;
  for (int row = 13; row <= 23; ++row) below += page_row(row) + " ";
  std::string words;
  for (char c : below)
    if (c != ' ' || (!words.empty() && words.back() != ' ')) words += c;
  const std::string start = "(quad.hlp in " + dir_.string() + ", ";
  EXPECT_EQ(words.substr(0, start.size()), start);
  EXPECT_NE(words.find(std::string(": ") + GetParam().reason + ")"), std::string::npos) << words;
}

INSTANTIATE_TEST_SUITE_P(Files, HelpViewerMissing,
                         ::testing::Values(MissingCase{"Missing", [] {}, "No such file or directory"},
                                           MissingCase{"Directory",
                                                       [] { std::filesystem::create_directory("quad.hlp"); },
                                                       "Is a directory"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HelpViewer, MissingFileTakesAnExtendedKeyWhole) {
  pc::push_keys({0, 79, 'q'});  // End: its second code must not reach the caller
  help_viewer();
  EXPECT_EQ(pc::read_key(), 'q');
}

TEST_F(HelpViewer, FindsTheFileInAnyCase) {
  frame_test::write_bytes(dir_ / "QUAD.HLP", numbered_lines(30));
  run_open({});
  expect_page_from(3);
}

}  // namespace

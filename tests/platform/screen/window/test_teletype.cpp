// The start mode's page in the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/screen/window/teletype.h"

namespace {

using namespace pc;
using namespace pc::window;

std::string row(const Teletype& t, int r) {
  std::string s;
  for (const Cell& c : t.cells[r]) s.push_back(static_cast<char>(c.ch));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void write(Teletype& t, const std::string& text) { teletype_write(t, text.data(), static_cast<unsigned>(text.size())); }

TEST(WindowPage, TextRunsLikeATerminalsOwnScreen) {
  auto t = std::make_unique<Teletype>();
  write(*t, "ENCODE.CFG missing.\nPress any key");
  EXPECT_EQ(row(*t, 0), "ENCODE.CFG missing.");
  EXPECT_EQ(row(*t, 1), "Press any key");
  EXPECT_EQ(t->row, 1);
  EXPECT_EQ(t->col, 13);
  write(*t, "\rpress\b\bSS\tX");
  EXPECT_EQ(row(*t, 1), "preSS anX key");  // back two, then a tab to column 8
  EXPECT_EQ(t->cells[1][8].ch, 'X');
  EXPECT_EQ(t->cells[1][0].attr, 0x07);
  // The 80th character stays on its row; the 81st wraps.
  write(*t, "\n" + std::string(80, 'a'));
  EXPECT_EQ(t->row, 2);
  EXPECT_EQ(t->col, 80);
  write(*t, "b");
  EXPECT_EQ(row(*t, 3), "b");
  // Beyond row 25 the page scrolls up.
  for (int i = 0; i < 30; ++i) write(*t, "\nline " + std::to_string(i));
  EXPECT_EQ(row(*t, 24), "line 29");
  EXPECT_EQ(row(*t, 0), "line 5");
  auto snap = std::make_unique<ScreenSnapshot>();
  teletype_snapshot(*t, *snap);
  EXPECT_EQ(snap->mode, VideoMode::start);
  EXPECT_EQ(snap->columns, 80);
  EXPECT_TRUE(snap->cursor_visible);
  EXPECT_EQ(snap->cursor_row, 25);
  EXPECT_EQ(snap->cursor_col, 8);
  EXPECT_FALSE(snap->model_shown);
  EXPECT_EQ(snap->cells[24][0].ch, 'l');
}

}  // namespace

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/file_reason.h"

namespace {

TEST(FileReason, NamesTheFileTheFoldersAndTheReason) {
  EXPECT_EQ(pc::file_reason("quad.hlp", {"/home/ann", "", "/usr/share/vantor"}, ENOENT),
            "(quad.hlp in /home/ann, /usr/share/vantor: No such file or directory)");
  EXPECT_EQ(pc::file_reason("encode.cfg", {}, 0), "(encode.cfg: Input/output error)");
  // A folder named with a line end in it still gives one line.
  EXPECT_EQ(pc::file_reason("encode.cfg", {"/tmp/a\nb\x1b"}, EACCES),
            "(encode.cfg in /tmp/a?b?: Permission denied)");
}

// Every line within the width, and the words as they were: joining the
// lines at the breaks gives the text back.
void expect_fits(const std::string& text, const std::string& original) {
  std::istringstream lines(text);
  std::string line, joined;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), pc::kReasonWidth) << line;
    if (!joined.empty() && joined.back() != '/') joined += ' ';
    joined += line;
  }
  EXPECT_EQ(joined, original);
}

TEST(FileReason, FoldersUnderHomeAreShortAndLongLinesBreakBetweenWords) {
  const char* was = std::getenv("HOME");
  const std::string saved = was ? was : "";
  setenv("HOME", "/home/ann/", 1);
  EXPECT_EQ(pc::file_reason("quad.hlp", {"/home/ann", "/home/ann/mill", "/home/annex"}, ENOENT),
            "(quad.hlp in ~, ~/mill, /home/annex: No such file or directory)");
  const std::string deep = "/srv/shop floor/machines/the second vertical mill by the window/settings";
  const std::string line = pc::file_reason("quad.hlp", {deep, "/usr/share/vantor"}, ENOENT);
  EXPECT_NE(line.find('\n'), std::string::npos);
  expect_fits(line, "(quad.hlp in " + deep + ", /usr/share/vantor: No such file or directory)");
  // One word wider than the screen breaks after a '/'.
  const std::string word = "/data/" + std::string(90, 'a') + "/b";
  const std::string fitted = pc::fit_width(word, 80);
  EXPECT_EQ(fitted, "/data/\n" + std::string(80, 'a') + "\n" + std::string(10, 'a') + "/b");
  if (was) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
}

}  // namespace

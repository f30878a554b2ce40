// The terminal title's bytes: the text as given, with nothing in it that
// could end the sequence early or start another.
#include <gtest/gtest.h>

#include "platform/screen/term/title.h"

namespace {

TEST(TerminalTitle, TextIsSentWithoutControlCharacters) {
  struct Case {
    std::string text, bytes;
  } cases[] = {
      {"vantor: 378h simulated", "\033]2;vantor: 378h simulated\a"},
      {"a\abc\033]2;evil\a", "\033]2;abc]2;evil\a"},
      {"tab\there\nnew\x7f", "\033]2;tabherenew\a"},
      {"\xC2\xB0 kept", "\033]2;\xC2\xB0 kept\a"},  // UTF-8 text passes
      {"", "\033]2;\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::term::title_text(c.text), c.bytes) << c.text;
}

}  // namespace

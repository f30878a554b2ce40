#include <cerrno>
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

}  // namespace

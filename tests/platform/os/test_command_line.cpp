// The readout program's command line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "other_user.h"
#include "platform/os/command_line.h"

namespace {

using namespace pc;
using Action = CommandLine::Action;

// Checks how argument lists become a CommandLine, and how the run's folder is resolved, entered
// and shown in messages. The parsing tests send their words through parse, which puts a program
// name in front, because the real arguments start at index 1. The array it passes has no closing
// null pointer as main's argv has, so the count is its only bound. The folder tests work on real
// directories under the temporary path. The current directory belongs to the whole process, so
// they go back to where they started before they remove their tree.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vantor");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, OptionsAndTheirValues) {
  struct Case {
    std::vector<const char*> args;
    // Help wins over version in either order, as the last two rows show.
    Action action;
    // Fullscreen implies window: --fullscreen alone is expected to set both.
    bool window, fullscreen, serve;
    const char* address;
    int port;
  } cases[] = {
      {{}, Action::run, false, false, false, "127.0.0.1", 0},
      {{"--window"}, Action::run, true, false, false, "127.0.0.1", 0},
      {{"--fullscreen"}, Action::run, true, true, false, "127.0.0.1", 0},
      {{"--window", "--fullscreen"}, Action::run, true, true, false, "127.0.0.1", 0},
      {{"--serve", "8080"}, Action::run, false, false, true, "127.0.0.1", 8080},
      {{"--serve=8080"}, Action::run, false, false, true, "127.0.0.1", 8080},
      {{"--serve", "0.0.0.0:80"}, Action::run, false, false, true, "0.0.0.0", 80},
      {{"--serve", "localhost:65535"}, Action::run, false, false, true, "127.0.0.1", 65535},
      {{"--serve", "[::1]:1"}, Action::run, false, false, true, "::1", 1},
      {{"--window", "--serve=192.168.1.20:8000"}, Action::run, true, false, true, "192.168.1.20", 8000},
      {{"--help"}, Action::help, false, false, false, "127.0.0.1", 0},
      {{"-h"}, Action::help, false, false, false, "127.0.0.1", 0},
      {{"--version"}, Action::version, false, false, false, "127.0.0.1", 0},
      {{"--version", "--help"}, Action::help, false, false, false, "127.0.0.1", 0},
      {{"--help", "--version"}, Action::help, false, false, false, "127.0.0.1", 0},
  };
  for (const Case& c : cases) {
    std::string line;
    // The rows have no names, so the joined arguments identify a failing one.
    for (const char* a : c.args) line += std::string(a) + " ";
    CommandLine got = parse(c.args);
    EXPECT_EQ(got.action, c.action) << line << got.error;
    EXPECT_EQ(got.window, c.window) << line;
    EXPECT_EQ(got.fullscreen, c.fullscreen) << line;
    EXPECT_EQ(got.serve, c.serve) << line;
    EXPECT_EQ(got.serve_address, c.address) << line;
    EXPECT_EQ(got.serve_port, c.port) << line;
  }
  // The flag stands before --serve here and is still accepted, so its need for --serve can be
  // judged only once all words are read.
  EXPECT_TRUE(parse({"--serve-keys", "--serve", "0.0.0.0:8080"}).serve_keys);
  EXPECT_FALSE(parse({"--serve", "8080"}).serve_keys);
}

TEST(CommandLine, UsageErrorsSayWhatWasWrong) {
  struct Case {
    std::vector<const char*> args;
    // Part of the message, not all of it. Where the value is empty, as in --serve=, nothing stands
    // between the space and the colon: "--serve : not".
    const char* says;
  } cases[] = {
      {{"--windows"}, "unknown argument --windows"},
      {{"-w"}, "unknown argument -w"},
      {{"encode.cfg"}, "unknown argument encode.cfg"},
      {{"--window", "x"}, "unknown argument x"},
      {{"--help", "--bogus"}, "unknown argument --bogus"},
      {{"--serve"}, "--serve needs"},
      {{"--serve="}, "--serve : not"},
      {{"--serve", "0"}, "--serve 0: not"},
      {{"--serve", "65536"}, "--serve 65536"},
      {{"--serve", "80a"}, "--serve 80a"},
      {{"--serve", "+80"}, "--serve +80"},
      {{"--serve", "127.0.0.1:"}, "--serve 127.0.0.1:"},
      {{"--serve", "300.0.0.1:80"}, "--serve 300.0.0.1:80"},
      {{"--serve", "example.com:80"}, "--serve example.com:80"},
      {{"--serve", "::1:80"}, "--serve ::1:80"},
      {{"--serve", "[::1]80"}, "--serve [::1]80"},
      {{"--serve", "[1.2.3.4]:80"}, "--serve [1.2.3.4]:80"},
      {{"--serve-keys"}, "--serve-keys needs --serve"},
      {{"--folder"}, "--folder needs a folder"},
      {{"--folder="}, "--folder needs a folder"},
      {{"--capture"}, "--capture needs a file"},
      {{"--capture="}, "--capture needs a file"},
      {{"--capture", "a.vcd", "--capture-seconds"}, "--capture-seconds : not"},
      {{"--capture", "a.vcd", "--capture-seconds", "0"}, "--capture-seconds 0: not"},
      {{"--capture", "a.vcd", "--capture-seconds=86401"}, "--capture-seconds 86401: not"},
      {{"--capture", "a.vcd", "--capture-seconds", "1.5"}, "--capture-seconds 1.5: not"},
      {{"--capture", "a.vcd", "--capture-mb", "4097"}, "--capture-mb 4097: not"},
      {{"--capture-seconds", "10"}, "need --capture FILE.vcd"},
      {{"--capture-mb=8"}, "need --capture FILE.vcd"},
      // What could act on the terminal is shown as '?': a title, a clear, C1 bytes.
      {{"\x1b]0;title\x07"}, "unknown argument ?]0;title?"},
      {{"--serve", "\x1b[2J"}, "--serve ?[2J: not"},
      {{"\x9b" "2J\xc2\x9b"}, "unknown argument ?2J??"},
  };
  for (const Case& c : cases) {
    CommandLine got = parse(c.args);
    EXPECT_EQ(got.action, Action::usage_error) << c.says;
    EXPECT_NE(got.error.find(c.says), std::string::npos) << got.error;
  }
}

TEST(CommandLine, CaptureTakesItsFileAndLimits) {
  CommandLine none = parse({});
  EXPECT_EQ(none.capture, "");
  // A typed 0 is a usage error in the table above, so 0 here means that no limit was given.
  EXPECT_EQ(none.capture_seconds, 0u);
  EXPECT_EQ(none.capture_mb, 64u);
  // Mixes both ways of giving a value, and puts --window after a file name to show that an option
  // takes just one word.
  CommandLine got = parse({"--capture", "shift.vcd", "--window", "--capture-seconds", "600", "--capture-mb=8"});
  EXPECT_EQ(got.action, Action::run) << got.error;
  EXPECT_EQ(got.capture, "shift.vcd");
  EXPECT_EQ(got.capture_seconds, 600u);
  EXPECT_EQ(got.capture_mb, 8u);
  EXPECT_TRUE(got.window);
  EXPECT_EQ(parse({"--capture=x.vcd"}).capture, "x.vcd");
}

TEST(CommandLine, FolderTakesTheNextWordOrTheValue) {
  // Empty means not given, since --folder= is refused.
  EXPECT_EQ(parse({}).folder, "");
  EXPECT_EQ(parse({"--folder", "/home/shop/mill", "--window"}).folder, "/home/shop/mill");
  EXPECT_EQ(parse({"--folder=mill"}).folder, "mill");
  // The "." step goes and the closing slash stays.
  EXPECT_EQ(run_folder("/home/shop/./mill/"), "/home/shop/mill/");
  EXPECT_EQ(run_folder("mill"), (std::filesystem::current_path() / "mill").string());
}

// --folder makes the folder (and its parents), enters it, and refuses one
// that cannot be made or that takes no files; the current directory stays
// where it was then.
TEST(CommandLine, EnterFolderCreatesEntersOrRefuses) {
  const std::filesystem::path start = std::filesystem::current_path();
  const std::filesystem::path top = std::filesystem::temp_directory_path() / ("vantor-folder-" + std::to_string(::getpid()));
  std::filesystem::remove_all(top);
  std::filesystem::create_directories(top / "locked");
  std::ofstream(top / "plain-file") << "x";
  // The empty name stands for top itself. The cases run as this user, who must own the tree to
  // create folders in it; root would pass over the 0555 set on "locked" afterwards.
  for (const char* own : {"", "locked", "plain-file"})
    ASSERT_EQ(::chown((top / own).c_str(), test_user::uid(), test_user::gid()), 0);
  ::chmod((top / "locked").c_str(), 0555);
  // Order matters: the second row repeats the first to find the folder already made. The last two
  // rows differ in that locked/vantor cannot be made, while locked exists but takes no files.
  struct Case {
    std::filesystem::path dir;
    bool entered;
    const char* says;
  } cases[] = {
      {top / "a" / "b" / "vantor", true, ""},
      {top / "a" / "b" / "vantor", true, ""},  // already there
      {top / "plain-file" / "vantor", false, "cannot create"},
      {top / "locked" / "vantor", false, "cannot create"},
      {top / "locked", false, "may not be written: Permission denied"},
  };
  for (const Case& c : cases) {
    // The body answers with a text, empty when all went well, which is compared below.
    std::string failed = test_user::run([&]() -> std::string {
      std::string why;
      bool entered = enter_folder(c.dir.string(), why);
      std::string here = std::filesystem::current_path().string();
      // Goes back before any of the returns, so that no outcome leaves the process inside the
      // tree; the folder reached was noted just before.
      std::filesystem::current_path(start);
      if (entered != c.entered) return "entered " + std::to_string(entered) + ": " + why;
      if (entered && here != c.dir.string()) return "now in " + here;
      if (!entered && why.find(c.says) == std::string::npos) return "said " + why;
      return "";
    });
    EXPECT_EQ(failed, "") << c.dir;
  }
  EXPECT_TRUE(std::filesystem::is_directory(top / "a" / "b" / "vantor"));
  ::chmod((top / "locked").c_str(), 0755);
  std::filesystem::remove_all(top);
}

TEST(CommandLine, HelpNamesTheOptionsAndTheSettingsFolder) {
  std::string help = help_text("/home/shop/mill");
  for (const char* word : {"--window", "--fullscreen", "--serve [ADDRESS:]PORT", "--folder DIR", "--capture FILE.vcd",
                           "--capture-seconds N", "--capture-mb N", "--version", "F12",
                           "Alt+Enter", "encode.cfg", "/home/shop/mill"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
  // The usage text must appear whole within the help, so a change to one has to reach the other.
  EXPECT_EQ(help.find(usage_text()) != std::string::npos, true);
  EXPECT_EQ(version_text(), "vantor 3.02\n");
}

// A folder's name with control characters in it is shown as every argument
// is, each such byte as '?': neither the help nor the refusal can drive the
// terminal.
TEST(CommandLine, FolderNamesAreShownWithoutControlCharacters) {
  // Escape, bell, line end and the byte 9B each become one '?', while the slash stays:
  // a?]2;owned?/b?c?.
  const std::string odd = "a\x1b]2;owned\a/b\nc\x9b";
  const std::filesystem::path top = std::filesystem::temp_directory_path() / ("vantor-odd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(top);
  std::ofstream(top / "plain-file") << "x";
  std::string why;
  const std::filesystem::path start = std::filesystem::current_path();
  // A plain file as parent makes the call fail, which fills in the refusal text without the odd
  // folder being made.
  EXPECT_FALSE(enter_folder((top / "plain-file" / odd).string(), why));
  std::filesystem::current_path(start);
  std::filesystem::remove_all(top);
  const std::string help = help_text(odd);
  struct Shown {
    const char* where;
    std::string text;
  };
  for (const Shown& s : {Shown{"refusal", why}, Shown{"help", help}}) {
    for (char c : s.text) {
      // Where char is signed, 9B would be negative; unsigned, it is 155 and fails the range test.
      const auto u = static_cast<unsigned char>(c);
      // The help has many lines, so line ends are allowed there, but the refusal must be a single
      // line.
      EXPECT_TRUE(c == '\n' && s.where == std::string("help") ? true : (u >= 0x20 && u < 0x7F))
          << s.where << " holds byte " << static_cast<int>(u);
    }
    // Also catches what the byte loop lets through: a raw line end from the folder's name inside
    // the help.
    EXPECT_NE(s.text.find("a?]2;owned?/b?c?"), std::string::npos) << s.where << ": " << s.text;
  }
}

}  // namespace

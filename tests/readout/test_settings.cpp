/*
 * Checks how the settings travel between the global state records and encode.cfg in the current
 * folder. A test puts values into the globals or bytes into the file, calls save_settings or
 * load_settings, then compares the globals, the file's bytes, the folder's entries and the text on
 * the screen. A load or save that shows a message also waits for a key, so tests queue keys
 * beforehand and then check that the wait consumed them. Two parameterized suites run tables, one
 * of file contents and one of faults planted in the file system calls. Those calls are
 * process-wide state, so they must be restored before another test runs.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frame_fixture.h"
#include "other_user.h"
#include "platform/os/file_reason.h"
#include "platform/os/files_syscalls.h"
#include "platform/os/shutdown.h"
#include "readout/frame/settings.h"
#include "readout/state/state.h"

using frame_test::FrameTest;
using frame_test::read_bytes;
using frame_test::write_bytes;

namespace {

const std::vector<std::string> kDefaultLines = {
    "888", "10", "0.001", "0.001", "0.001", "0.01", "0.01", "0.01",
    "0", "0", "0", "0", "0", "0", "1", "1", "1", "4", "4", "4",
    "0", "0", "0", "0", "0", "0", "888", "889", "890", "15", "128",
    "0", "0", "0", "0", "0", "0", "720", "720", "720", "0", "0", "0", "0", "10"};

// Puts the separator between lines but not after the last one, because the saved file has no line
// break at its end.
std::string join(const std::vector<std::string>& lines, const char* separator = "\r\n") {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += separator;
    text += lines[i];
  }
  return text;
}

// The default file with some lines (numbered from 1) replaced.
std::string defaults_with(std::initializer_list<std::pair<int, const char*>> changes) {
  // Works on a copy, so one case's changes never reach another. Line numbers start at 1 and the
  // vector at 0: {27, "632"} changes lines[26].
  std::vector<std::string> lines = kDefaultLines;
  for (auto [line, text] : changes) lines[line - 1] = text;
  return join(lines);
}

// Gives the same form as the file's reals: up to fourteen significant digits without trailing
// zeros, so 2/3 becomes 0.66666666666667. to_chars adds no terminating zero, so the string's end
// comes from result.ptr.
std::string digits14(long double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 14);
  return std::string(text, result.ptr);
}

// The line after a settings message: the file, this folder, the reason.
// The line after a message, broken at a space where it is wider than the
// screen (the scratch folder's name is long).
std::string reason_line(const char* why) {
  // The leading line break stays outside fit_width, so only the parenthesized text is measured
  // against the width.
  return "\n" + pc::fit_width("(encode.cfg in " + std::filesystem::current_path().string() + ": " + why + ")",
                              pc::kReasonWidth);
}
const std::string kCannotWrite = "\nCannot write ENCODE.CFG";

using SettingsFileTest = FrameTest;

// Besides the bytes, the folder listing matters: a temporary file left behind by the save would
// appear as a second entry.
TEST_F(SettingsFileTest, DefaultsAreWrittenByteForByte) {
  save_settings();
  EXPECT_EQ(read_bytes("encode.cfg"), join(kDefaultLines));
  EXPECT_EQ(entries(), std::vector<std::string>{"encode.cfg"});
  EXPECT_FALSE(pc::key_waiting());
}

// The key is queued before the load because the load itself waits for it; nothing could press one
// later in this single thread.
TEST_F(SettingsFileTest, MissingFileShowsMessageAndWaitsForAKey) {
  pc::push_key('x');
  load_settings();
  EXPECT_EQ(pc::start_mode_output(),
            "\nENCODE.CFG file does not exist in current directory.  Loading default "
            "settings.\nPress any key to continue..." +
                reason_line("No such file or directory"));
  EXPECT_FALSE(pc::key_waiting());  // the key was taken
  EXPECT_EQ(lpt_base, 888);
  EXPECT_TRUE(entries().empty());  // reading never creates the file
}

// What a file holds, and what reading it must leave in the records.
struct LoadCase {
  // check is a plain function pointer, so the lambdas in the table capture nothing and look at the
  // global records directly. The name becomes part of the test's name, so it must be unique and
  // made of letters and digits.
  const char* name;
  std::string file;
  void (*check)();
};

class SettingsLoad : public FrameTest, public ::testing::WithParamInterface<LoadCase> {};

// No key is queued here: malformed content is handled silently, unlike a file that cannot be
// opened. The reader stops at the first bad item, and what it had not reached keeps its default.
TEST_P(SettingsLoad, FollowsTheReadingRules) {
  write_bytes("encode.cfg", GetParam().file);
  load_settings();
  EXPECT_STREQ(pc::start_mode_output(), "");  // no message
  EXPECT_FALSE(pc::key_waiting());
  GetParam().check();
}

void all_defaults() {
  EXPECT_EQ(lpt_base, 888);
  EXPECT_EQ(time_display, 10);
  EXPECT_EQ(digits14(unit_X), "0.001");
  EXPECT_EQ(irq_mask, 0x80);
  EXPECT_EQ(counts_360_Z, 720);
}

// Several cases put a valid, non-default value after the bad one. If the reader carried on instead
// of stopping, that value would show up in a record.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"LaterLptBaseDecides", defaults_with({{1, "632"}, {27, "888"}}),
                 [] { EXPECT_EQ(lpt_base, 888); }},
        LoadCase{"LaterTimeDisplayDecides", defaults_with({{2, "5"}, {45, "300"}}),
                 [] { EXPECT_EQ(time_display, 300); }},
        LoadCase{"TwentySixLines",
                 join({"632", "20", "0.002", "0.003", "0.004", "0.1", "0.2", "0.3", "1", "1",
                       "1", "1", "1", "1", "0", "0", "0", "2", "3", "5", "1", "1", "1", "1",
                       "2", "1"}),
                 [] {
                   EXPECT_EQ(lpt_base, 632);
                   EXPECT_EQ(time_display, 20);
                   EXPECT_EQ(digits14(unit_Z), "0.004");
                   EXPECT_EQ(counter_Z.decimals, 5);
                   EXPECT_EQ(counter_Z.unit_mode, 1);
                   EXPECT_EQ(lpt_status_addr, 889);
                   EXPECT_EQ(irq_vector, 15);
                   EXPECT_EQ(irq_mask, 0x80);
                   EXPECT_EQ(counts_360_X, 720);
                   EXPECT_EQ(irq_on, 0);
                 }},
        LoadCase{"EmptyFile", "", all_defaults},
        LoadCase{"OnlyWhiteSpace", " \r\n\t\r\n", all_defaults},
        LoadCase{"LineStructureDoesNotMatter", join(kDefaultLines, " \t ") + "  trailing text",
                 [] {
                   // Blanks and tabs separate items as well as line breaks do, and text after the
                   // 45th item is ignored.
                   all_defaults();
                   EXPECT_EQ(digits14(backlash_Z.distance), "0.01");
                 }},
        LoadCase{"TextIn16BitItemGivesZeroAndStops",
                 defaults_with({{1, "700"}, {18, "abc"}, {19, "6"}, {27, "700"}}),
                 [] {
                   EXPECT_EQ(counter_Y.errors_shown, 1);
                   EXPECT_EQ(counter_X.decimals, 0);
                   EXPECT_EQ(counter_Y.decimals, 4);  // never read
                   EXPECT_EQ(lpt_base, 700);          // line 1 only
                 }},
        LoadCase{"TextInRealKeepsDefaultAndStops",
                 defaults_with({{3, "0.5"}, {4, "x1"}, {5, "0.25"}}),
                 [] {
                   // Reals differ from 16-bit items here: on "x1" unit_Y keeps its default rather
                   // than becoming 0. Reading stops all the same, so the 0.25 for unit_Z has no
                   // effect.
                   EXPECT_EQ(unit_X, 0.5L);
                   EXPECT_EQ(unit_Y, kDefaultUnit);
                   EXPECT_EQ(unit_Z, kDefaultUnit);
                 }},
        LoadCase{"LoneSignOrPointIsNotANumber", defaults_with({{3, "-"}, {4, "0.5"}}),
                 [] {
                   EXPECT_EQ(unit_X, kDefaultUnit);
                   EXPECT_EQ(unit_Y, kDefaultUnit);
                 }},
        LoadCase{"TooLarge16BitClampsAndStops", defaults_with({{2, "40000"}, {3, "0.5"}}),
                 [] {
                   // An overflowing integer is stored as the nearest limit, yet still counts as a
                   // failure: 40000 becomes 32767, and the 0.5 on the next line is not read.
                   EXPECT_EQ(time_display, 32767);
                   EXPECT_EQ(unit_X, kDefaultUnit);
                 }},
        LoadCase{"TooSmall16BitClampsAndStops", defaults_with({{1, "-32768"}, {2, "7"}}),
                 [] {
                   // The accepted range is symmetric, so -32768 is already too small although
                   // int16_t could hold it. It becomes -32767 and reading stops before the 7.
                   EXPECT_EQ(lpt_base, -32767);
                   EXPECT_EQ(time_display, 10);
                 }},
        LoadCase{"Limits16BitAreAccepted",
                 defaults_with({{28, "-32767"}, {29, "32767"}, {45, "7"}}),
                 [] {
                   // Exactly at the limits nothing is clamped and reading goes on, which the 7 on
                   // the last line proves.
                   EXPECT_EQ(lpt_status_addr, -32767);
                   EXPECT_EQ(lpt_control_addr, 32767);
                   EXPECT_EQ(time_display, 7);  // read on to the end
                 }},
        LoadCase{"ValueEndsAtFirstCharacterThatCannotContinueIt",
                 defaults_with({{1, "12.7"}}),  // ".7" then fails as a 16-bit value
                 [] {
                   // The scan takes "12" and leaves ".7" in the input. The next item is
                   // time_display, a 16-bit value that cannot start with a point, so it becomes 0
                   // and reading ends before unit_X.
                   EXPECT_EQ(lpt_base, 12);
                   EXPECT_EQ(time_display, 0);
                   EXPECT_EQ(unit_X, kDefaultUnit);
                 }},
        LoadCase{"RealEndsBeforeAnEWithoutExponent", defaults_with({{3, "2e"}, {4, "0.5"}}),
                 [] {
                   // The "e" has no digits after it, so the number is just 2 and the "e" stays in
                   // the input. It is then taken as the start of unit_Y, which fails and keeps its
                   // default.
                   EXPECT_EQ(unit_X, 2.0L);
                   EXPECT_EQ(unit_Y, kDefaultUnit);
                 }},
        LoadCase{"RealNotation", defaults_with({{3, "1.25e-05"}, {4, "+.5"}, {5, "-3E2"}}),
                 [] {
                   // A plus sign, a missing leading digit and either case of the exponent letter
                   // are all accepted.
                   EXPECT_EQ(unit_X, 1.25e-5L);
                   EXPECT_EQ(unit_Y, 0.5L);
                   EXPECT_EQ(unit_Z, -300.0L);
                 }},
        LoadCase{"RealOutOfRangeKeepsDefaultAndStops",
                 defaults_with({{3, "1e99999"}, {4, "0.5"}}),
                 [] {
                   EXPECT_EQ(unit_X, kDefaultUnit);
                   EXPECT_EQ(unit_Y, kDefaultUnit);
                 }},
        LoadCase{"HugeDigitRunsNeverOverflow",
                 defaults_with({{3, "7"}, {4, ("0." + std::string(100000, '1')).c_str()},
                                {38, "99999999999999999999999999"}}),
                 [] {
                   EXPECT_EQ(unit_X, 7.0L);
                   EXPECT_EQ(unit_Y, kDefaultUnit);  // too long to be a setting
                 }},
        LoadCase{"TooLarge32BitClampsAndStops",
                 defaults_with({{38, "3000000000"}, {39, "5"}}),
                 [] {
                   // 32-bit items follow the 16-bit rule with their own limit: 3000000000 becomes
                   // 2147483647, and the 5 for Y is not read.
                   EXPECT_EQ(counts_360_X, 2147483647);
                   EXPECT_EQ(counts_360_Y, 720);
                 }},
        LoadCase{"HugeFile",
                 std::string(3 << 20, ' ') + defaults_with({{1, "632"}, {27, "956"}}) +
                     std::string(3 << 20, 'x'),
                 [] { EXPECT_EQ(lpt_base, 956); }},
        LoadCase{"ExtremeNumbers",
                 defaults_with({{3, "1e4000"}, {4, "-1e-4000"}, {5, "1e-4950"}, {6, "7"}}),
                 [] {
                   EXPECT_EQ(unit_X, 1e4000L);
                   EXPECT_EQ(unit_Y, -1e-4000L);
                   EXPECT_EQ(unit_Z, kDefaultUnit);  // below the smallest real: out of range
                   EXPECT_EQ(backlash_X.distance, kDefaultLash);
                 }},
        LoadCase{"Binary", std::string("\x00\xff\x7f\x01\x80", 5) + "888",
                 [] {
                   // The string is built with an explicit length of 5, since otherwise the zero
                   // byte at its start would end it at once.
                   EXPECT_EQ(lpt_base, 0);  // not a number: 0, then nothing more
                   EXPECT_EQ(time_display, 10);
                 }}),
    [](const auto& p) { return std::string(p.param.name); });

// Neighbouring axes are often given different values, such as decimals 0, 6 and 2, so that a
// swapped pair in the file order would show. The limits of the integer types are included as well.
TEST_F(SettingsFileTest, EveryItemSurvivesSaveAndLoad) {
  lpt_base = 1000; time_display = -3;
  unit_X = 1.25e-5L; unit_Y = 25.4L; unit_Z = 123456789012.34L;
  backlash_X.distance = 0.5L; backlash_Y.distance = 1e20L; backlash_Z.distance = -0.0001L;
  backlash_X.on = 1; backlash_Y.on = 0; backlash_Z.on = 1;
  backlash_X.tension = 1; backlash_Y.tension = 1; backlash_Z.tension = 0;
  counter_X.errors_shown = 0; counter_Y.errors_shown = 1; counter_Z.errors_shown = 0;
  counter_X.decimals = 0; counter_Y.decimals = 6; counter_Z.decimals = 2;
  counter_X.direction = 1; counter_Y.direction = 0; counter_Z.direction = 1;
  counter_X.unit_mode = 2; counter_Y.unit_mode = 1; counter_Z.unit_mode = 0;
  lpt_status_addr = -32767; lpt_control_addr = 32767;
  irq_vector = 13; irq_mask = 0x20;
  rotary_X = 1; rotary_Y = 0; rotary_Z = 1;
  angle_format_X = 1; angle_format_Y = 0; angle_format_Z = 1;
  counts_360_X = 2147483647; counts_360_Y = -5; counts_360_Z = 1;
  show_revs_X = 1; show_revs_Y = 0; show_revs_Z = 1;
  irq_on = 1;
  save_settings();
  std::string first = read_bytes("encode.cfg");
  // Wipes the records, so the values checked below can only have come from the file.
  set_defaults();
  load_settings();
  EXPECT_EQ(lpt_base, 1000); EXPECT_EQ(time_display, -3);
  EXPECT_EQ(unit_X, 1.25e-5L); EXPECT_EQ(unit_Y, 25.4L);
  EXPECT_EQ(digits14(unit_Z), "123456789012.34");
  EXPECT_EQ(backlash_X.distance, 0.5L); EXPECT_EQ(backlash_Y.distance, 1e20L);
  EXPECT_EQ(backlash_Z.distance, -0.0001L);
  EXPECT_EQ(backlash_X.on, 1); EXPECT_EQ(backlash_Y.on, 0); EXPECT_EQ(backlash_Z.on, 1);
  EXPECT_EQ(backlash_X.tension, 1); EXPECT_EQ(backlash_Y.tension, 1);
  EXPECT_EQ(backlash_Z.tension, 0);
  EXPECT_EQ(counter_X.errors_shown, 0); EXPECT_EQ(counter_Y.errors_shown, 1);
  EXPECT_EQ(counter_Z.errors_shown, 0);
  EXPECT_EQ(counter_X.decimals, 0); EXPECT_EQ(counter_Y.decimals, 6);
  EXPECT_EQ(counter_Z.decimals, 2);
  EXPECT_EQ(counter_X.direction, 1); EXPECT_EQ(counter_Y.direction, 0);
  EXPECT_EQ(counter_Z.direction, 1);
  EXPECT_EQ(counter_X.unit_mode, 2); EXPECT_EQ(counter_Y.unit_mode, 1);
  EXPECT_EQ(counter_Z.unit_mode, 0);
  EXPECT_EQ(lpt_status_addr, -32767); EXPECT_EQ(lpt_control_addr, 32767);
  EXPECT_EQ(irq_vector, 13); EXPECT_EQ(irq_mask, 0x20);
  EXPECT_EQ(rotary_X, 1); EXPECT_EQ(rotary_Y, 0); EXPECT_EQ(rotary_Z, 1);
  EXPECT_EQ(angle_format_X, 1); EXPECT_EQ(angle_format_Y, 0); EXPECT_EQ(angle_format_Z, 1);
  EXPECT_EQ(counts_360_X, 2147483647); EXPECT_EQ(counts_360_Y, -5);
  EXPECT_EQ(counts_360_Z, 1);
  EXPECT_EQ(show_revs_X, 1); EXPECT_EQ(show_revs_Y, 0); EXPECT_EQ(show_revs_Z, 1);
  EXPECT_EQ(irq_on, 1);
  // Saving what was just loaded must give the same bytes; otherwise the file would drift with each
  // run of load and save.
  save_settings();
  EXPECT_EQ(read_bytes("encode.cfg"), first);
}

TEST_F(SettingsFileTest, RealsAreWrittenWithFourteenDigits) {
  unit_X = 1.25e-5L;
  unit_Y = 1.0L;
  unit_Z = 2.0L / 3.0L;
  backlash_X.distance = 1e14L;
  backlash_Y.distance = 12345678901234.0L;
  backlash_Z.distance = 0.0001L;
  save_settings();
  std::string text = read_bytes("encode.cfg");
  EXPECT_NE(text.find("\r\n1.25e-05\r\n1\r\n0.66666666666667\r\n1e+14\r\n12345678901234\r\n0.0001\r\n"),
            std::string::npos)
      << text;
}

// Compares the values at the fourteen digits the file keeps, because digits beyond those do not
// survive a save.
TEST_F(SettingsFileTest, DefaultRealsComeBackToFourteenDigits) {
  save_settings();
  load_settings();
  EXPECT_EQ(digits14(unit_X), digits14(kDefaultUnit));
  EXPECT_EQ(digits14(backlash_X.distance), digits14(kDefaultLash));
}

// The save must reuse the name it finds. On a file system that tells cases apart, writing
// encode.cfg would leave two settings files, which the folder listing would reveal.
TEST_F(SettingsFileTest, NameMatchesWhateverItsCase) {
  write_bytes("ENCODE.CFG", defaults_with({{1, "632"}, {27, "632"}}));
  load_settings();
  EXPECT_EQ(lpt_base, 632);
  lpt_base = 956;
  save_settings();
  EXPECT_EQ(entries(), std::vector<std::string>{"ENCODE.CFG"});
  EXPECT_EQ(read_bytes("ENCODE.CFG"), defaults_with({{1, "956"}, {27, "956"}}));
}

TEST_F(SettingsFileTest, DirectoryInPlaceOfTheFile) {
  std::filesystem::create_directory("encode.cfg");
  // One key for the load's message and one for the save's; both must be gone at the end.
  pc::push_keys({'x', 'x'});
  load_settings();
  EXPECT_NE(std::string(pc::start_mode_output()).find("does not exist"), std::string::npos);
  EXPECT_TRUE(std::string(pc::start_mode_output()).ends_with(reason_line("Is a directory")));
  EXPECT_EQ(lpt_base, 888);
  // Clears the load's message, so that the next comparison sees the save's output alone.
  pc::screen_reset();
  save_settings();
  EXPECT_EQ(pc::start_mode_output(), kCannotWrite + reason_line("Is a directory"));
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_EQ(entries(), std::vector<std::string>{"encode.cfg"});
  EXPECT_TRUE(std::filesystem::is_directory("encode.cfg"));
}

TEST_F(SettingsFileTest, ExtendedKeyAtEitherMessageIsTakenWhole) {
  std::filesystem::create_directory("encode.cfg");
  // An extended key arrives as two codes, a 0 and then a second one. A wait that took just the 0
  // would leave the second code to be read as a key of its own.
  pc::push_keys({0, 79});
  load_settings();
  EXPECT_FALSE(pc::key_waiting());
  pc::push_keys({0, 59});
  save_settings();
  EXPECT_FALSE(pc::key_waiting());
}

// A directory that may not be written still lets the file be written (in
// place); a file that may not be written is left byte for byte, whatever was
// read from it, and the save says so.
TEST_F(SettingsFileTest, SaveWritesWhatTheUserMayWriteAndNothingElse) {
  struct Case {
    const char* name;
    unsigned file_mode, dir_mode;
    bool written;
    bool by_root = false;  // saved by the test's own user, root in CI
  } cases[] = {
      {"directory that may not be written", 0644, 0555, true},
      {"read-only file", 0444, 0755, false},
      {"unreadable file", 0000, 0755, false},
      {"read-only file saved by root", 0444, 0755, false, true},
  };
  const std::string refused = kCannotWrite + reason_line("Permission denied");
  const std::string old = defaults_with({{2, "77"}});
  for (const Case& c : cases) {
    // Gives the owner full rights again before the old file is written for this case.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    write_bytes("encode.cfg", old);
    ASSERT_EQ(::chown("encode.cfg", test_user::uid(), test_user::gid()), 0);
    ASSERT_EQ(::chown(dir_.c_str(), test_user::uid(), test_user::gid()), 0);
    ::chmod("encode.cfg", c.file_mode);
    ::chmod(dir_.c_str(), c.dir_mode);
    pc::screen_reset();
    // Reports a mismatch as text and success as an empty string, so the same lambda can be called
    // directly or handed to test_user::run.
    auto save = [&]() -> std::string {
      set_defaults();
      lpt_base = 956;
      pc::push_key('x');
      save_settings();
      std::string shown = pc::start_mode_output();
      if (shown != (c.written ? "" : refused)) return "shown: '" + shown + "'";
      return "";
    };
    std::string failed = c.by_root ? save() : test_user::run(save);
    EXPECT_EQ(failed, "") << c.name;
    // A successful save shows no message and leaves its key unused; without this the key would
    // carry over into the next case.
    pc::keyboard_clear();
    ::chmod(dir_.c_str(), 0755);
    ::chmod("encode.cfg", 0644);
    // The modes were widened just above so that the file can be read back, even after the case
    // with mode 0000.
    std::string after = read_bytes("encode.cfg");
    if (c.written)
      EXPECT_EQ(after.substr(0, 5), "956\r\n") << c.name;
    else
      EXPECT_EQ(after, old) << c.name;
    EXPECT_EQ(entries(), std::vector<std::string>{"encode.cfg"}) << c.name;
  }
}

// Run as root in a folder that everyone may write (sticky, as /tmp), where
// another user has planted encode.cfg as a link to a file of root's: the
// settings neither come from it nor go to it.
TEST_F(SettingsFileTest, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
  if (!test_user::privileged()) GTEST_SKIP() << "needs root to plant a link as another user";
  std::filesystem::create_directory("private");
  ::chmod("private", 0700);
  const std::string victim = (dir_ / "private" / "secret").string();
  // 632 differs from both the default 888 and the 956 saved later, so the checks can tell whether
  // the link was followed for reading or for writing.
  const std::string old = defaults_with({{1, "632"}, {27, "632"}});
  write_bytes(victim, old);
  ::chmod(victim.c_str(), 0600);
  ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
  std::filesystem::create_symlink(victim, "encode.cfg");
  // lchown changes the owner of the link itself. chown would follow it and give the target file
  // away instead.
  ASSERT_EQ(::lchown("encode.cfg", test_user::kNobody, test_user::kNogroup), 0);

  pc::push_key('x');
  load_settings();
  EXPECT_EQ(lpt_base, 888) << "read through the link";
  EXPECT_NE(std::string(pc::start_mode_output()).find("Loading default settings."), std::string::npos);
  pc::screen_reset();
  lpt_base = 956;
  pc::push_key('x');
  save_settings();
  EXPECT_EQ(pc::start_mode_output(), kCannotWrite + reason_line("Permission denied"));
  EXPECT_EQ(read_bytes(victim), old);
  // The link must still be there: replacing it by a rename would also have counted as writing
  // through another user's entry.
  EXPECT_TRUE(std::filesystem::is_symlink("encode.cfg"));
}

TEST_F(SettingsFileTest, LoadRemovesWhatAKilledSaveLeft) {
  // A child that has exited and been waited for supplies a process number that belonged to a real
  // process which is now gone. _exit keeps the child from running the test program's exit
  // handlers.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  write_bytes("encode.cfg", defaults_with({{1, "632"}, {27, "632"}}));
  // The leftover carries the dead process's number in its name and holds a cut-off file. Its 888
  // would show in lpt_base if it were ever taken for the settings.
  write_bytes(".encode.cfg.tmp" + std::to_string(dead) + ".k9x2qa", "888\r\n1");
  load_settings();
  EXPECT_EQ(lpt_base, 632);
  EXPECT_EQ(entries(), std::vector<std::string>{"encode.cfg"});
}

// Faults put into the save's system calls: a disk that fills after a few
// bytes, a failing sync, a failing rename.
long bytes_left = 0;
// Passes on at most bytes_left bytes to the real write and reports that short count, as a filling
// disk does. With 7 left, a longer first write returns 7 and the next one fails with ENOSPC, so
// the caller must both continue after a short write and notice the later failure.
long short_disk_write(int fd, const void* data, size_t length) {
  if (bytes_left <= 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t part = std::min<size_t>(length, static_cast<size_t>(bytes_left));
  long written = pc::real_file_syscalls().write(fd, data, part);
  if (written > 0) bytes_left -= written;
  return written;
}
// Fails after the data has been written, the point where a save might wrongly assume it is
// finished.
int failing_fsync(int) {
  errno = EIO;
  return -1;
}
int refused_open(const char*, int, unsigned) {
  errno = EACCES;  // a directory the user may not write
  return -1;
}
// Fails at the last step, when the new content is complete but the old file is still in place.
int failing_rename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

// install changes one entry of the system call table and leaves the others real, so a fault
// strikes at a single step of the save.
struct Fault {
  const char* name;
  void (*install)(pc::FileSyscalls&);
  const char* reason;  // as the line after the message gives it
};

class SettingsSaveFault : public FrameTest, public ::testing::WithParamInterface<Fault> {
 protected:
  void TearDown() override {
    // Repeats the restore made in the test body, in case the test ends before reaching it, and
    // does so before the base class cleans up.
    pc::restore_file_syscalls();
    FrameTest::TearDown();
  }
};

// The new values differ from the old file's, so even a partly written save would change the bytes
// compared at the end.
TEST_P(SettingsSaveFault, LeavesTheOldFileByteForByte) {
  const std::string old = defaults_with({{1, "632"}, {27, "632"}, {3, "0.0005"}});
  write_bytes("encode.cfg", old);
  lpt_base = 956;
  unit_X = 0.25L;
  GetParam().install(pc::file_syscalls());
  pc::push_key('x');
  save_settings();
  pc::restore_file_syscalls();
  EXPECT_EQ(pc::start_mode_output(), kCannotWrite + reason_line(GetParam().reason));
  EXPECT_FALSE(pc::key_waiting());
  EXPECT_EQ(read_bytes("encode.cfg"), old);
  EXPECT_EQ(entries(), std::vector<std::string>{"encode.cfg"});  // temporary file removed
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsSaveFault,
    ::testing::Values(Fault{"DirectoryNotWritable",
                            [](pc::FileSyscalls& sys) { sys.open = refused_open; }, "Permission denied"},
                      Fault{"DiskFullAtOnce",
                            [](pc::FileSyscalls& sys) {
                              bytes_left = 0;
                              sys.write = short_disk_write;
                            },
                            "No space left on device"},
                      Fault{"DiskFullAfterFirstBytes",
                            [](pc::FileSyscalls& sys) {
                              bytes_left = 7;
                              sys.write = short_disk_write;
                            },
                            "No space left on device"},
                      Fault{"SyncFails", [](pc::FileSyscalls& sys) { sys.fsync = failing_fsync; },
                            "Input/output error"},
                      Fault{"RenameFails", [](pc::FileSyscalls& sys) { sys.rename = failing_rename; },
                            "Invalid cross-device link"}),
    [](const auto& p) { return std::string(p.param.name); });

// No key is queued: during a shutdown the save must not hang waiting for one. The checks run
// inside the hook, while the shutdown is in progress, and the screen must stay empty because the
// message goes to standard error instead.
TEST_F(SettingsFileTest, SaveDuringASignalShutdownWritesItsMessageToStandardError) {
  std::filesystem::create_directory("encode.cfg");
  pc::set_shutdown_hook([] {
    testing::internal::CaptureStderr();
    save_settings();  // the key wait answers at once
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, kCannotWrite + reason_line("Is a directory"));
  });
  pc::request_shutdown();
  pc::take_shutdown_request();
  // Removes the hook, which would otherwise remain set for later tests in the same process.
  pc::set_shutdown_hook(nullptr);
  EXPECT_STREQ(pc::start_mode_output(), "");
}

}  // namespace

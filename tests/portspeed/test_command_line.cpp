// The run from the command line: which text, which report, which status.
#include "portspeed/command_line.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine.h"
#include "platform/os/console.h"
#include "platform/pc/cpu.h"
#include "portspeed/probes.h"

using namespace pexmo_test;

namespace {

// What must follow the warning, if there was one. For refused that is nothing at all.
enum class Shown { long_help, usage, refused, raw, table, chart, version };

struct RunCase {
  const char* name;
  std::vector<const char*> args;
  // A negative key means that the warning is expected but the input ends before an answer.
  int key;  // answer to the warning, 0 when none is expected
  Shown shown;
  int status;
  // Every raw case must set this, because the check builds a string from it and a null pointer
  // would be undefined there.
  const char* port_line = nullptr;  // for the Raw report
};

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
// The size check comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class Run : public ::testing::TestWithParam<RunCase> {};

TEST_P(Run, ShowsAndExits) {
  const RunCase& c = GetParam();
  // At 100 ns an access the 4096 reads of the 4BIT probe take about 410 us, well below the 54.9 ms
  // where the timer overflows, so the reports get positive times.
  reset_machine(100);
  // A key of 0 leaves the input empty, so a run that asks unexpectedly reads end of input.
  script_keys({c.key});
  std::vector<const char*> argv = {"pexmo"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  start_capture(true);
  int status = pexmo_main(static_cast<int>(argv.size()), argv.data());
  std::string out = captured();
  EXPECT_EQ(status, c.status);

  bool warned = has(out, " Pexmo Warning!  You are about to perform an unusual operation!");
  // Checks both directions: the warning appears for an unusual address and stays away for a usual
  // one.
  EXPECT_EQ(warned, c.key != 0);
  std::string after = out;
  if (warned) {
    std::string question = "  Are you sure you want to proceed (Y to continue)?";
    // Stops the test here if the question is missing. Otherwise find would return npos, and adding
    // the length would wrap to a small, meaningless offset.
    ASSERT_TRUE(has(out, question));
    after = out.substr(out.find(question) + question.size());
    if (c.key > 0) {
      EXPECT_TRUE(starts_with(after, std::string(1, char(c.key)) + "\n"));
      // Drops the echoed key and its line feed, two bytes, so that the checks below see the same
      // text with or without a warning.
      after = after.substr(2);
    } else {
      // At end of input there is no echo, so one byte is dropped instead of two.
      EXPECT_TRUE(starts_with(after, "\n"));
      after = after.substr(1);
    }
  }
  const std::string banner = "┌───";
  switch (c.shown) {
    case Shown::long_help:
      EXPECT_TRUE(starts_with(after, banner));
      EXPECT_TRUE(has(after, "  4BIT results  --  Typical"));
      break;
    case Shown::usage:
      EXPECT_TRUE(starts_with(after, banner));
      EXPECT_TRUE(has(after, "│ Usage:  Pexmo <port base address> [ Raw | Table | Chart ]"));
      break;
    case Shown::refused:
      EXPECT_EQ(after, "");
      break;
    case Shown::raw:
      EXPECT_TRUE(starts_with(after, banner));
      EXPECT_TRUE(has(after, "\nRaw Parallel Port IO Performance Test Results\n"));
      // The expected line ends in a line feed, so "Port 378" cannot match a longer number such as
      // 3780.
      EXPECT_TRUE(has(after, c.port_line));
      EXPECT_TRUE(ends_with(after, "Kbytes / Second\n"));
      break;
    case Shown::table:
      EXPECT_TRUE(has(after, "│ Parallel Port IO Performance Comparison     │"));
      EXPECT_TRUE(ends_with(after, "───────┘"));
      break;
    case Shown::chart:
      EXPECT_TRUE(ends_with(after, "└───────┴ 0 KBps\n"));
      break;
    case Shown::version:
      EXPECT_EQ(after, "pexmo (vantor 3.02)\n");
      break;
  }
}

// The help and version options exit with 0, while the question mark and incomplete or wrong
// arguments show their text with status 1. The address is compared before it is cut to 16 bits:
// 10378 warns, and after a yes the port tested is 378. The 18-digit address ends in 16 digits that
// equal 378, so a read that wrapped at 64 bits would take it for a usual port and skip the
// warning.
const RunCase run_cases[] = {
    {"help_option", {"--help"}, 0, Shown::usage, 0},
    {"version_option", {"--version"}, 0, Shown::version, 0},
    {"question_mark", {"?"}, 0, Shown::long_help, 1},
    {"question_mark_first_of_two", {"?", "raw"}, 0, Shown::long_help, 1},
    {"question_mark_prefix", {"?378"}, 0, Shown::long_help, 1},
    {"slash_question_mark_alone", {"/?"}, 0, Shown::usage, 1},
    {"no_arguments", {}, 0, Shown::usage, 1},
    {"no_selector", {"378"}, 0, Shown::usage, 1},
    {"selector_x", {"378", "x"}, 0, Shown::usage, 1},
    {"selector_empty", {"378", ""}, 0, Shown::usage, 1},
    {"selector_dash_slash", {"378", "-/T"}, 0, Shown::usage, 1},
    {"selector_two_slashes", {"378", "//r"}, 0, Shown::usage, 1},
    {"raw", {"378", "raw"}, 0, Shown::raw, 0, "80486 processor, testing Port 378\n"},
    {"dash_r", {"378", "-R"}, 0, Shown::raw, 0, "testing Port 378\n"},
    {"slash_r", {"378", "/r"}, 0, Shown::raw, 0, "testing Port 378\n"},
    {"table_word", {"378", "Table"}, 0, Shown::table, 0},
    {"slash_t", {"378", "/T"}, 0, Shown::table, 0},
    {"dash_c", {"378", "-c"}, 0, Shown::chart, 0},
    {"slash_dash_chart", {"378", "/-chart"}, 0, Shown::chart, 0},
    {"lower_case_3bc", {"3bc", "t"}, 0, Shown::table, 0},
    {"prefix_0x", {"0x378", "R"}, 0, Shown::raw, 0, "testing Port 378\n"},
    {"leading_blanks", {"  278", "R"}, 0, Shown::raw, 0, "testing Port 278\n"},
    {"stops_at_non_digit", {"378h", "R"}, 0, Shown::raw, 0, "testing Port 378\n"},
    {"unusual_refused", {"379", "R"}, 'n', Shown::refused, 1},
    {"unusual_end_of_input", {"379", "R"}, -1, Shown::refused, 1},
    {"unusual_y", {"379", "R"}, 'y', Shown::raw, 0, "testing Port 379\n"},
    {"unusual_Y", {"379", "C"}, 'Y', Shown::chart, 0},
    {"no_hex_digit_is_port_0", {"zz", "R"}, 'y', Shown::raw, 0, "testing Port 0\n"},
    {"beyond_16_bits_warns", {"10378", "R"}, 'y', Shown::raw, 0, "testing Port 378\n"},
    {"beyond_64_bits_warns", {"100000000000000378", "R"}, 'n', Shown::refused, 1},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, Run, ::testing::ValuesIn(run_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// At a terminal the texts that end without a line end get one; the chart
// and the raw list, which end with one, get no second.
TEST(CommandLine, LineEndAtATerminalOnly) {
  const struct {
    std::vector<const char*> args;
    const char* last;  // the output's end as a file gets it
  } cases[] = {
      {{"?"}, "┘"}, {{"378"}, "┘"}, {{"--help"}, "┘"}, {{"378", "t"}, "┘"},
      {{"378", "c"}, "KBps\n"}, {{"378", "r"}, "Second\n"},
  };
  for (const auto& c : cases) {
    for (int terminal : {0, 1}) {
      reset_machine(100);
      // The reset leaves the terminal setting alone, so it is set on every pass.
      pc::con_set_terminal(terminal);
      std::vector<const char*> argv = {"pexmo"};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      start_capture(true);
      pexmo_main(static_cast<int>(argv.size()), argv.data());
      // The box corner gets a line feed at a terminal and none in a file. "KBps\n" and "Second\n"
      // already end in one and are expected unchanged in both.
      const std::string want = std::string(c.last) + (terminal && c.last[std::strlen(c.last) - 1] != '\n' ? "\n" : "");
      EXPECT_TRUE(ends_with(captured(), want)) << c.args[0] << " at a terminal: " << terminal;
      EXPECT_FALSE(ends_with(captured(), "\n\n")) << c.args[0];
    }
  }
  // Back to the file setting made at startup, which the other tests rely on.
  pc::con_set_terminal(0);
}

// A processor classed 0x86 moves 512 units in every probe.
TEST(CommandLine, Count512On8086Class) {
  reset_machine(100);
  const pc::FlagsModel model_8086 = {0xF000, 0};
  // Set after the reset, which clears the flags model.
  pc::set_flags_model(&model_8086);
  const char* argv[] = {"pexmo", "378", "raw"};
  start_capture(true);
  EXPECT_EQ(pexmo_main(3, argv), 0);
  pc::set_flags_model(nullptr);
  std::string out = captured();
  EXPECT_TRUE(has(out, "\n8086 processor, testing Port 378\n"));
  EXPECT_TRUE(has(out, "     INSB Test,  512 Bytes..., "));
  // INSW counts words, so its 512 units are 1024 bytes.
  EXPECT_TRUE(has(out, "     INSW Test,  512 Words..., "));
  EXPECT_TRUE(has(out, " Raw 4BIT Test,  512 Bytes..., "));
  EXPECT_TRUE(has(out, " Raw 8BIT Test,  512 Bytes..., "));
}

// The rate is count times 1000 divided by the time in microseconds, so a KB is 1000 bytes here:
// 1024 units in 100 us give 10240. The second probe moves words and gets twice that, 20480. A time
// of 0, which the timer also returns on overflow, gives rate 0 instead of a division by zero.
TEST(CommandLine, Rates) {
  const struct {
    int16_t count;
    int16_t time[kProbes];
    float rate[kProbes];
    // The whole rate drops the fraction and does not round: 170666.67 becomes 170666. It needs 32
    // bits, as one microsecond for 1024 bytes already gives 1024000.
    int32_t whole[kProbes];
  } cases[] = {
      {1024, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // 32768 us and more read as negative: not positive, rate 0.
      {1024, {-32768, -1, -20000, 32767}, {0, 0, 0, 31.250953674316406f}, {0, 0, 0, 31}},
      {1024, {100, 100, 100, 100}, {10240, 20480, 10240, 10240}, {10240, 20480, 10240, 10240}},
      // Past 32767 KB/s the whole rate keeps its value.
      {1024, {20, 20, 3, 1}, {51200, 102400, 341333.34375f, 1024000}, {51200, 102400, 341333, 1024000}},
      {512, {3, 7, 9, 11}, {170666.671875f, 146285.71875f, 56888.890625f, 46545.453125f},
       {170666, 146285, 56888, 46545}},
  };
  for (const auto& c : cases) {
    RunResults run;
    run.count = c.count;
    for (int p = 0; p < kProbes; p++) run.time[p] = c.time[p];
    compute_rates(run);
    for (int p = 0; p < kProbes; p++) {
      // Compared exactly, not within a tolerance, so changing the order or precision of the
      // arithmetic can fail this.
      EXPECT_EQ(run.rate[p], c.rate[p]) << c.count << " / " << c.time[p];
      EXPECT_EQ(run.whole_rate[p], c.whole[p]) << c.count << " / " << c.time[p];
    }
  }
}

// Digits are hexadecimal in either case, after optional blanks and an optional 0x. Reading stops
// at the first other character, so "378h" is 378 and "x378", with no digit before the x, is 0.
// Values above 16 bits are kept whole for the caller to judge, and one too large for the type
// becomes its maximum.
TEST(CommandLine, PortAddress) {
  const struct {
    const char* text;
    unsigned long value;
  } cases[] = {
      {"378", 0x378},   {"3bc", 0x3BC},        {"3BC", 0x3BC},    {"0x278", 0x278}, {"0X278", 0x278},
      {" \t378", 0x378}, {"378h", 0x378},      {"zz", 0},         {"", 0},          {"x378", 0},
      {"10378", 0x10378}, {"ffffffffffffffffff", ~0ul},
  };
  for (const auto& c : cases) EXPECT_EQ(read_port_address(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace

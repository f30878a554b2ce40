// Help, usage and the warning, byte for byte, in CP437 and in UTF-8.
#include "portspeed/boxes.h"

#include <gtest/gtest.h>

#include "machine.h"
#include "text.h"
#include "case_name.h"

using namespace pexmo_test;

namespace {

// Also opens the usage and the long help, so a changed banner line shows up in all three box
// cases.
std::string banner() {
  return border("┌", "┐") +
         text_line(" Parallel Port IO Performance Test, v1.00 (931225). Use PEXMO ? for help.") +
         text_line(" Part of the machine tool readout package: a timing tool for parallel ports.");
}

// The contact panel closes the box without a line feed.
std::string contact_panel() {
  std::string bottom = border("└", "┘");
  bottom.pop_back();
  return border("├", "┤") +
         text_line(" Free to copy and use. It reads the given port only and never writes to it.") +
         text_line(" Questions and reports: to whoever supplied this copy, with the full output.") + bottom;
}

// Joins banner, body and contact panel with one divider between banner and body; the panel brings
// its own divider, so none is added before it.
std::string usage() {
  return banner() + border("├", "┤") +
         text_line(" Usage:  Pexmo <port base address> [ Raw | Table | Chart ]") + text_line("") +
         text_line(" e.g.:   Pexmo 3BC Raw        ... displays raw results for port 3BC") +
         text_line("         Pexmo 378 Table      ... displays tabular comparison for port 378") +
         text_line("         Pexmo 278 Chart      ... displays a bar chart for port 278") +
         text_line("         Pexmo 3BC Table >FOO ... places output into the file FOO") + text_line("") +
         text_line(" Results depict typical maximum performance achievable on the given port") +
         text_line(" when using optimal HW & SW techniques for parallel data transfer. Some") +
         text_line(" results may be hypothetical and are provided for comparison purposes only.") +
         text_line(" Use Pexmo ? for more information, or refer to Pexmo.Doc for details.") + contact_panel();
}

std::string long_help() {
  return banner() + border("├", "┤") +
         text_line("  4BIT results  --  Typical maximum input transfer rate when using 4BIT") +
         text_line("                    port type. Output on these ports occurs in 8BIT mode.") + text_line("") +
         text_line("  8BIT results  --  Typ. max. I/O transfer rate on 8BIT ports.") + text_line("") +
         text_line("  EPP results   --  Typ. max. I/O transfer rate on Enhanced (EPP) ports.") +
         text_line("                    This result is a very good measure of system bus speed.") + text_line("") +
         text_line("  Results are derived by timing the execution of actual IO routines that") +
         text_line("  closely simulate optimal IO transfer techniques for parallel peripherals.") +
         text_line("  Various factors affect 'real world' performance. See PEXMO.DOC for more.") + contact_panel();
}

// The echoed key stands directly after the question, and a line feed follows whatever the answer
// was. Enter therefore gives a carriage return and a line feed, and end of input gives the line
// feed alone.
std::string warning(const std::string& echoed) {
  return border("┌", "┐") + text_line(" Pexmo Warning!  You are about to perform an unusual operation!") +
         border("├", "┤") + text_line(" You are about to test a base address other than 3BC, 378, or 278.") +
         text_line("") + text_line(" This may create accesses to inappropriate PC registers or devices") +
         text_line(" and may cause unexpected results, system crashes, system hangs, etc.") +
         text_line(" If you insist on doing this, first disconnect any external peripherals.") + text_line("") +
         text_line(" Read Pexmo.Doc for more information on testing non-standard addresses.") + text_line("") +
         text_line(" Note that the benchmark IO routines will only access the given address.") +
         text_line(" Only input accesses to the specific port address are performed; no writes.") +
         text_line("") + border("└", "┘") + "  Are you sure you want to proceed (Y to continue)?" + echoed + "\n";
}

// Pairs a function that prints a box with one that builds the expected text. Both are plain
// function pointers, so the table needs no strings built before the tests start.
struct BoxCase {
  const char* name;
  void (*show)();
  std::string (*expected)();
};

const BoxCase box_cases[] = {
    {"usage", show_usage, usage},
    {"long_help", show_long_help, long_help},
    {"banner", show_banner, banner},
};

class BoxText : public ::testing::TestWithParam<std::tuple<BoxCase, bool>> {};

TEST_P(BoxText, ByteExact) {
  const auto& [box_case, utf8] = GetParam();
  // A step of 0 keeps the virtual clock still, as nothing here is timed.
  reset_machine(0);
  start_capture(utf8);
  box_case.show();
  std::string expected = box_case.expected();
  // The expected text is written once, in UTF-8, and converted for the CP437 run.
  EXPECT_EQ(captured(), utf8 ? expected : to_cp437(expected));
}

// Three boxes times two encodings give six tests. The suffix keeps the two runs of one box apart,
// since GoogleTest needs unique names.
INSTANTIATE_TEST_SUITE_P(Boxes, BoxText, ::testing::Combine(::testing::ValuesIn(box_cases), ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "_utf8" : "_cp437");
                         });

// Every box line is 79 characters and a line feed, in CP437 bytes.
TEST(Boxes, LinesAre79Characters) {
  reset_machine(0);
  // In CP437 a box character is one byte, so byte distances are column counts. In UTF-8 the same
  // character takes three bytes and the 79 would not hold.
  start_capture(false);
  show_usage();
  // The usage ends without a line feed. Adding one lets the last line be measured like the others
  // and ensures that find succeeds on every pass.
  std::string out = captured() + "\n";
  size_t lines = 0;
  for (size_t start = 0; start < out.size(); lines++) {
    size_t end = out.find('\n', start);
    EXPECT_EQ(end - start, 79u) << "line " << lines;
    start = end + 1;
  }
  // Three banner lines, a divider, eleven lines of body and four of contact panel make 19.
  EXPECT_EQ(lines, 19u);
}

// The echoed text is kept apart from the key because end of input has a key value of -1 but echoes
// nothing.
struct WarningCase {
  int key;
  const char* echoed;
  bool proceeds;
};

class WarningAnswer : public ::testing::TestWithParam<std::tuple<WarningCase, bool>> {};

TEST_P(WarningAnswer, AsksAndReadsOneKey) {
  const auto& [answer, utf8] = GetParam();
  reset_machine(0);
  // The extra 'y' catches a second read: after 'n' or Enter, code that asked again would get a yes
  // and proceed. With -1 the script ends before the 'y', so the input is empty.
  script_keys({answer.key, 'y'});
  start_capture(utf8);
  // 379 is none of the three usual addresses that the warning names, though it lies right beside
  // one of them.
  EXPECT_EQ(confirm_unusual_address(0x379), answer.proceeds);
  std::string expected = warning(answer.echoed);
  EXPECT_EQ(captured(), utf8 ? expected : to_cp437(expected));
}

// A yes in either case proceeds. Another letter, a bare Enter and the end of input all refuse, so
// there is no default that goes ahead.
const WarningCase warning_cases[] = {
    {'Y', "Y", true}, {'y', "y", true}, {'n', "n", false}, {'\r', "\r", false}, {-1, "", false},
};

INSTANTIATE_TEST_SUITE_P(Boxes, WarningAnswer,
                         ::testing::Combine(::testing::ValuesIn(warning_cases), ::testing::Bool()),
                         [](const auto& p) {
                           const WarningCase& c = std::get<0>(p.param);
                           // Test names may hold letters, digits and underscores, so the carriage
                           // return and the empty echo get words of their own.
                           std::string key = c.key == '\r' ? "Enter" : c.key < 0 ? "EndOfInput" : case_name(c.echoed);
                           return key + (std::get<1>(p.param) ? "_utf8" : "_cp437");
                         });

}  // namespace

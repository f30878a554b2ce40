// The Raw, Table and Chart reports from given runs.
#include "portspeed/reports.h"

#include <gtest/gtest.h>

#include "machine.h"
#include "text.h"

using namespace pexmo_test;

namespace {

// Takes the rates in probe order, INSB, INSW, 4BIT, 8BIT, and stores each one twice, as an integer
// and as a float. The reports show INSW under EPP/ECP, so run_with(0, 800, 110, 230) gives a Total
// of 110 + 230 + 800 = 1140.
RunResults run_with(int32_t insb, int32_t insw, int32_t bit4, int32_t bit8) {
  RunResults run;
  run.port = 0x378;
  run.selector = 'T';
  run.processor = 0x486;
  run.count = 1024;
  // Filled by position, so the order here must stay that of the probe_ indexes that the Raw test
  // uses to set its times.
  const int32_t whole[kProbes] = {insb, insw, bit4, bit8};
  for (int probe = 0; probe < kProbes; probe++) {
    run.whole_rate[probe] = whole[probe];
    run.rate[probe] = static_cast<float>(whole[probe]);
    // Only tells a probe with a rate from one without; a test that checks printed times sets its
    // own.
    run.time[probe] = whole[probe] ? 1 : 0;
  }
  return run;
}

// Resets the comparison table first, so two reports in one test start from the same entries.
// Capture must begin before the print; with utf8 false the result is CP437 bytes, to be compared
// through to_cp437.
std::string report(void (*print)(const RunResults&), const RunResults& run, bool utf8 = true) {
  comparison_table_reset();
  start_capture(utf8);
  print(run);
  return captured();
}

// Begins with a joining border instead of top corners, so the report continues a box that is
// already open.
const std::string table_heading =
    "├─────────────────────────────────────────────┬───────────────────────────────┤\n"
    "│ Parallel Port IO Performance Comparison     │  Speed in KiloBytes / Second  │\n"
    "├─────────────┬───────────────────────────────┼───────┬───────┬───────┬───────┤\n"
    "│ System Name │ Brand Name and Model Number   │  4BIT │  8BIT │EPP/ECP│ Total │\n"
    "├─────────────┼───────────────────────────────┼───────┼───────┼───────┼───────┤\n";
// Has no line feed at its end, and the exact comparison in RanksByTotal would fail on one.
const std::string table_bottom =
    "└─────────────┴───────────────────────────────┴───────┴───────┴───────┴───────┘";

// The reference rows, declared in the order they are ranked. Total is the sum of the three rates
// before it: 147 + 298 + 951 = 1396.
const char* const row_486dx2 = "│ 486dx2/66   │ Clone VLB/ISA 486/66          │   147 │   298 │   951 │  1396 │\n";
const char* const row_486dx = "│ 486dx/33    │ Clone ISA 486/33              │   125 │   248 │   994 │  1367 │\n";
const char* const row_286 = "│ 286/12      │ Compaq Portable III           │   105 │   195 │   926 │  1226 │\n";
const char* const row_dell = "│ DellDx50    │ Dell Dimension 486dx50        │   142 │   297 │   787 │  1226 │\n";
const char* const row_386sx = "│ 386sx/16    │ Standard Microsystems         │    61 │   112 │   933 │  1106 │\n";
const char* const row_386sl = "│ 386sl/25    │ Dell NL25 Laptop (SL Chip)    │    82 │   165 │   746 │   993 │\n";
const char* const row_xt = "│ PC/XT       │ IBM PC/XT                     │    23 │    46 │   196 │   265 │\n";

// `rows` lists all the expected lines between heading and bottom border, so their order is the
// ranking under test.
struct TableCase {
  const char* name;
  RunResults run;
  std::vector<std::string> rows;
};

class Table : public ::testing::TestWithParam<TableCase> {};

// Checks the whole report in both encodings against one expected text; the second call matches
// only because report() resets the table in between.
TEST_P(Table, RanksByTotal) {
  reset_machine(0);
  std::string expected = table_heading;
  for (const auto& row : GetParam().rows) expected += row;
  expected += table_bottom;
  EXPECT_EQ(report(report_table, GetParam().run), expected);
  EXPECT_EQ(report(report_table, GetParam().run, false), to_cp437(expected));
}

// 1140 falls between 1226 and 1106, which puts this PC fifth; a total of 0 puts it below the 265
// of the last reference row.
const TableCase table_cases[] = {
    {"fifth_at_1140",
     run_with(0, 800, 110, 230),
     {row_486dx2, row_486dx, row_286, row_dell,
      "│ This System │   ***    THIS SYSTEM    ***   │   110 │   230 │   800 │  1140 │\n", row_386sx, row_386sl,
      row_xt}},
    {"all_zero",
     run_with(0, 0, 0, 0),
     {row_486dx2, row_486dx, row_286, row_dell, row_386sx, row_386sl, row_xt,
      "│ This System │   ***    THIS SYSTEM    ***   │     0 │     0 │     0 │     0 │\n"}},
    // Equal totals keep the table's order: this PC comes after both 1226s.
    {"tie_after_earlier_entries",
     run_with(0, 1000, 26, 200),
     {row_486dx2, row_486dx, row_286, row_dell,
      "│ This System │   ***    THIS SYSTEM    ***   │    26 │   200 │  1000 │  1226 │\n", row_386sx, row_386sl,
      row_xt}},
};

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Reports, Table, ::testing::ValuesIn(table_cases),
                         [](const auto& p) { return std::string(p.param.name); });

// Rates past four digits widen their whole column, heading and rules with it:
// nothing wraps and every line keeps the same width.
TEST(Reports, TableWidensColumnsForLargeRates) {
  reset_machine(0);
  // Total is 20000 + 30000 + 51200 = 101200; the INSB rate of 90000 appears nowhere in it. The
  // three rate columns grow by one cell and Total by two, which takes a line from 79 cells to 84.
  const std::string out = report(report_table, run_with(90000, 51200, 20000, 30000));
  const std::string expected_top =
      "├─────────────────────────────────────────────┬────────────────────────────────────┤\n"
      "│ Parallel Port IO Performance Comparison     │  Speed in KiloBytes / Second       │\n"
      "├─────────────┬───────────────────────────────┼────────┬────────┬────────┬─────────┤\n"
      "│ System Name │ Brand Name and Model Number   │   4BIT │   8BIT │ EPP/ECP│   Total │\n"
      "├─────────────┼───────────────────────────────┼────────┼────────┼────────┼─────────┤\n"
      "│ This System │   ***    THIS SYSTEM    ***   │  20000 │  30000 │  51200 │  101200 │\n"
      "│ 486dx2/66   │ Clone VLB/ISA 486/66          │    147 │    298 │    951 │    1396 │\n";
  EXPECT_EQ(out.substr(0, expected_top.size()), expected_top);
  EXPECT_NE(out.find("└─────────────┴───────────────────────────────┴────────┴────────┴────────┴─────────┘"),
            std::string::npos);
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    // The last line has no line feed. Using the text's size as its end lets start pass that size
    // and stop the loop, where npos + 1 would wrap round to 0.
    if (end == std::string::npos) end = out.size();
    // In CP437 each glyph is one byte, so the size is the width in cells; in UTF-8 each box glyph
    // takes three bytes.
    EXPECT_EQ(to_cp437(out.substr(start, end - start)).size(), 84u) << out.substr(start, end - start);
    start = end + 1;
  }
}

// Times and rates are given separately but agree, with 1000 bytes to the Kbyte: 1024 bytes in 20
// microseconds make 51200. The port prints as bare hex digits.
TEST(Reports, Raw) {
  reset_machine(0);
  RunResults run = run_with(51200, 0, 10240, 20480);
  run.port = 0x3BC;
  run.time[probe_INSB] = 20;
  // 33536 - 65536 = -32000; the report must print the time with its sign, next to a rate of 0.
  run.time[probe_INSW] = -32000;  // 33536 us read as signed
  run.time[probe_4BIT] = 100;
  run.time[probe_8BIT] = 50;
  EXPECT_EQ(report(report_raw, run),
            "└─────────────────────────────────────────────────────────────────────────────┘\n"
            "\nRaw Parallel Port IO Performance Test Results\n"
            "80486 processor, testing Port 3BC\n\n"
            "     INSB Test, 1024 Bytes..., 20 microseconds, 51200 Kbytes / Second\n"
            "     INSW Test, 1024 Words..., -32000 microseconds, 0 Kbytes / Second\n"
            " Raw 4BIT Test, 1024 Bytes..., 100 microseconds, 10240 Kbytes / Second\n"
            " Raw 8BIT Test, 1024 Bytes..., 50 microseconds, 20480 Kbytes / Second\n");
  // The processor prints as its hex digits after "80", so 0x486 reads 80486 and 0x86 reads 8086.
  run.processor = 0x86;
  run.count = 512;
  std::string out = report(report_raw, run);
  EXPECT_NE(out.find("\n8086 processor, testing Port 3BC\n"), std::string::npos);
  // The count is padded to four places, hence the two blanks before 512.
  EXPECT_NE(out.find("     INSW Test,  512 Words..., "), std::string::npos);
}

// The index chosen is that of the first full scale strictly above the value: 199 stays on 200,
// while 200 moves up to 300. The tick step is a quarter of the full scale, as in 300 / 4 = 75.
TEST(Reports, ChartScaleIndex) {
  const struct {
    int32_t value;
    int index;
    int32_t full_scale;
    int32_t tick_step;
  } cases[] = {
      {0, 1, 200, 50},        {147, 1, 200, 50},      {199, 1, 200, 50},     {200, 2, 300, 75},
      {298, 2, 300, 75},      {300, 3, 400, 100},     {499, 4, 500, 125},    {500, 5, 1000, 250},
      {994, 5, 1000, 250},    {1000, 6, 2000, 500},   {3999, 7, 4000, 1000}, {4000, 8, 8000, 2000},
      {8000, 9, 16000, 4000}, {51200, 11, 64000, 16000},
  };
  for (const auto& c : cases) {
    int index = chart_scale_index(c.value);
    EXPECT_EQ(index, c.index) << c.value;
    EXPECT_EQ(chart_full_scale_at(index), c.full_scale) << c.value;
    EXPECT_EQ(chart_tick_step_at(index), c.tick_step) << c.value;
  }
}

// Sixteen rows stand above the base line, each worth full scale / 16 rounded down. For 4BIT that
// is 200 / 16 = 12, so 110 fills 110 / 12 = 9 rows and the 147 of 486dx2/66 is marked at row 12.
// When two systems fall on one row, the label of the higher rate is shown: 298 and 297 both give
// row 16 of 8BIT, and DellDx50 is missing there.
const std::string chart_110_230_800 =
    "└─────────────────────────────────────────────────────────────────────────────┘\n"
    "\n"
    "     4BIT   110.00             8BIT   230.00          EPP/ECP   800.00      \n"
    "          ┌───────┬ 200   486dx2/66►┌───────┬ 300    486dx/33►┌───────┬ 1000\n"
    "          │       │                 │       │       486dx2/66►│       │     \n"
    "          │       │                 │       │          286/12►│       │     \n"
    "          │       │        486dx/33►│       │                 │       │     \n"
    "486dx2/66►│       ┼ 150             │▐█████▌┼ 225    DellDx50►│▐█████▌┼ 750 \n"
    " DellDx50►│       │                 │▐█████▌│                 │▐█████▌│     \n"
    " 486dx/33►│       │          286/12►│▐█████▌│                 │▐█████▌│     \n"
    "          │▐█████▌│        386sl/25►│▐█████▌│                 │▐█████▌│     \n"
    "   286/12►│▐█████▌┼ 100             │▐█████▌┼ 150             │▐█████▌┼ 500 \n"
    "          │▐█████▌│                 │▐█████▌│                 │▐█████▌│     \n"
    " 386sl/25►│▐█████▌│        386sx/16►│▐█████▌│                 │▐█████▌│     \n"
    " 386sx/16►│▐█████▌│                 │▐█████▌│                 │▐█████▌│     \n"
    "          │▐█████▌┼ 50              │▐█████▌┼ 75              │▐█████▌┼ 250 \n"
    "          │▐█████▌│                 │▐█████▌│           PC/XT►│▐█████▌│     \n"
    "          │▐█████▌│           PC/XT►│▐█████▌│                 │▐█████▌│     \n"
    "    PC/XT►│▐█████▌│                 │▐█████▌│                 │▐█████▌│     \n"
    "          └───────┴ 0 KBps          └───────┴ 0 KBps          └───────┴ 0 KBps\n";

TEST(Reports, ChartOfTheWorkedExample) {
  reset_machine(0);
  RunResults run = run_with(0, 800, 110, 230);
  EXPECT_EQ(report(report_chart, run), chart_110_230_800);
  EXPECT_EQ(report(report_chart, run, false), to_cp437(chart_110_230_800));
}

// Splits a chart into lines without their line feeds. The text must end in a line feed, as the
// chart does and the table report does not. Index 0 is the border, 1 the blank line, 2 the rates,
// 3 to 18 the chart rows 16 down to 1, and 19 the base line.
std::vector<std::string> chart_rows(const std::string& out) {
  std::vector<std::string> rows;
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    rows.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

TEST(Reports, ChartWithoutResultsHasNoBars) {
  reset_machine(0);
  std::string out = report(report_chart, run_with(0, 0, 0, 0));
  EXPECT_EQ(out.find("█"), std::string::npos);
  auto rows = chart_rows(out);
  // A fatal check, because the lines after it index into rows.
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[2], "     4BIT     0.00             8BIT     0.00          EPP/ECP     0.00      ");
  // With no rates of its own to show, the chart still scales to the highest reference in each
  // column: 147 takes 200, 298 takes 300 and 994 takes 1000.
  EXPECT_EQ(rows[3], "          ┌───────┬ 200   486dx2/66►┌───────┬ 300    486dx/33►┌───────┬ 1000");
}

// A rate equal to a full scale takes the next scale; the bar then reaches
// the row whose value equals the rate.
TEST(Reports, ChartValueEqualToFullScale) {
  reset_machine(0);
  auto rows = chart_rows(report(report_chart, run_with(0, 1000, 200, 300)));
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[3], "          ┌───────┬ 300             ┌───────┬ 400             ┌───────┬ 2000");
  // 4BIT: row step 18, 200 / 18 fills rows 1 to 11; 8BIT: 25, rows 1 to 12;
  // EPP/ECP: 125, rows 1 to 8.
  for (int row = 16; row >= 1; row--) {
    // Chart rows count upwards from the base while the text runs downwards: row 16 is rows[3] and
    // row 1 is rows[18].
    const std::string& line = rows[3 + 16 - row];
    size_t bars = 0;
    // Each bar has one left-half glyph per row, so counting that glyph counts the columns filled
    // at this height.
    for (size_t at = line.find("▐"); at != std::string::npos; at = line.find("▐", at + 1)) bars++;
    // Each comparison adds 1 when that column's bar reaches the row: row 12 expects one bar, row
    // 10 two and row 8 three.
    size_t expected = (row <= 11) + (row <= 12) + (row <= 8);
    EXPECT_EQ(bars, expected) << "row " << row;
  }
}

// Past 4000 KB/s the scales go on doubling: 51200 takes 64000, ticks of
// 16000 and a row step of 4000; a wider tick label widens its column on every
// row, so the grid stays aligned.
TEST(Reports, ChartOfAHugeRate) {
  reset_machine(0);
  auto rows = chart_rows(report(report_chart, run_with(0, 51200, 4000, 200)));
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_EQ(rows[2], "     4BIT  4000.00             8BIT   200.00          EPP/ECP  51200.00     ");
  EXPECT_EQ(rows[3], "          ┌───────┬ 8000  486dx2/66►┌───────┬ 300             ┌───────┬ 64000");
  // 51200 / 4000 gives 12 full rows, so the EPP/ECP bar ends at the 48000 tick; the other two bars
  // end lower, at rows 8 and 11.
  EXPECT_EQ(rows[7], "          │       ┼ 6000            │       ┼ 225             │▐█████▌┼ 48000");
  EXPECT_EQ(rows[18], "          │▐█████▌│                 │▐█████▌│                 │▐█████▌│      ");
  EXPECT_EQ(rows[19], "          └───────┴ 0 KBps          └───────┴ 0 KBps          └───────┴ 0 KBps");
  // Every reference 4BIT and EPP/ECP rate is below its row step (row 0):
  // only the six 8BIT labels are shown.
  size_t labels = 0;
  for (const auto& row : rows)
    for (size_t at = row.find("►"); at != std::string::npos; at = row.find("►", at + 1)) labels++;
  // Seven reference systems give six labels because 298 and 297 share row 16 of the 8BIT column.
  EXPECT_EQ(labels, 6u);
}

// A five-digit tick label in the first column moves the two other columns
// right by the same amount on every row, ticked or not.
TEST(Reports, ChartRowsStayAlignedWithAWideFirstColumn) {
  reset_machine(0);
  auto rows = chart_rows(report(report_chart, run_with(0, 1000, 20000, 200)));
  ASSERT_EQ(rows.size(), 20u);
  // After conversion a byte offset is a screen column, so offsets found in one row can be used in
  // the others.
  const std::string top = to_cp437(rows[3]);
  // 0xDA is the top left corner of a bar frame; the second and third corners fix where the 8BIT
  // and EPP/ECP frames start.
  const size_t second = top.find('\xDA', top.find('\xDA') + 1);
  const size_t third = top.find('\xDA', second + 1);
  ASSERT_NE(third, std::string::npos);
  for (int row = 3; row < 20; row++) {
    const std::string line = to_cp437(rows[row]);
    for (size_t at : {second, third}) {
      ASSERT_LT(at, line.size()) << rows[row];
      // The left edge of a frame is a corner on the top row, a vertical line on the rows between
      // and a bottom corner on the base line.
      EXPECT_NE(std::string("\xDA\xB3\xC0").find(line[at]), std::string::npos) << rows[row];
    }
  }
}

}  // namespace

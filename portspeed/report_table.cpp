// This PC ranked among the reference machines by the sum of its three rates.
#include <cstring>

#include "platform/console.h"
#include "portspeed/boxes.h"
#include "portspeed/reports.h"

namespace {

constexpr int kColumns = 6;
const int column_widths[kColumns] = {13, 31, 7, 7, 7, 7};

// `left`, runs of line characters of the given widths with joints[i]
// between run i and run i + 1, then `right`.
void table_rule(char left, const char* joints, char right, const int* widths, int count, bool line_feed) {
  char line[96];
  int n = 0;
  line[n++] = left;
  for (int i = 0; i < count; i++) {
    if (i > 0) line[n++] = joints[i - 1];
    std::memset(line + n, box::horizontal, widths[i]);
    n += widths[i];
  }
  line[n++] = right;
  if (line_feed) line[n++] = '\n';
  pc::con_write(line, n);
}

void print_heading() {
  static const int title_widths[] = {45, 31};
  static const char title_joints[] = {box::top_tee};
  static const char open_joints[] = {box::top_tee, box::cross, box::top_tee, box::top_tee, box::top_tee};
  static const char cross_joints[] = {box::cross, box::cross, box::cross, box::cross, box::cross};
  table_rule(box::left_tee, title_joints, box::right_tee, title_widths, 2, true);
  pc::con_printf("%c Parallel Port IO Performance Comparison     %c  Speed in KiloBytes / Second  %c\n",
                 box::vertical, box::vertical, box::vertical);
  table_rule(box::left_tee, open_joints, box::right_tee, column_widths, kColumns, true);
  pc::con_printf("%c System Name %c Brand Name and Model Number   %c  4BIT %c  8BIT %cEPP/ECP%c Total %c\n",
                 box::vertical, box::vertical, box::vertical, box::vertical, box::vertical, box::vertical,
                 box::vertical);
  table_rule(box::left_tee, cross_joints, box::right_tee, column_widths, kColumns, true);
}

void print_entry(const ComparisonEntry& entry) {
  pc::con_printf("%c %-11s %c %-30s%c  %4d %c  %4d %c  %4d %c  %4d %c\n", box::vertical, entry.system_name,
                 box::vertical, entry.brand_name, box::vertical, entry.rate_4bit, box::vertical,
                 entry.rate_8bit, box::vertical, entry.rate_epp, box::vertical, entry.total, box::vertical);
}

}  // namespace

void report_table(const RunResults& run) {
  static const char bottom_joints[] = {box::bottom_tee, box::bottom_tee, box::bottom_tee, box::bottom_tee,
                                       box::bottom_tee};
  ComparisonEntry& this_system = comparison_table[kThisSystem];
  this_system.rate_4bit = run.whole_rate[probe_4BIT];
  this_system.rate_8bit = run.whole_rate[probe_8BIT];
  this_system.rate_epp = run.whole_rate[probe_INSW];

  for (ComparisonEntry& entry : comparison_table) {
    entry.total = entry.rate_4bit + entry.rate_8bit + entry.rate_epp;
    size_t length = std::strlen(entry.system_name);
    if (length > 0) entry.system_name[length - 1] = '\0';
  }

  print_heading();

  // Descending totals; of equal totals the earlier entry first.
  bool printed[kComparisonEntries] = {};
  for (int row = 0; row < kComparisonEntries; row++) {
    int best = -1;
    for (int i = 0; i < kComparisonEntries; i++) {
      if (printed[i]) continue;
      if (best < 0 || comparison_table[i].total > comparison_table[best].total) best = i;
    }
    printed[best] = true;
    print_entry(comparison_table[best]);
  }

  table_rule(box::bottom_left, bottom_joints, box::bottom_right, column_widths, kColumns, false);
}

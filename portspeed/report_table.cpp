// This PC ranked among the reference machines by the sum of its three rates.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/console.h"
#include "portspeed/boxes.h"
#include "portspeed/reports.h"

namespace {

constexpr int kColumns = 6;
constexpr int kRateColumns = 4;  // 4BIT, 8BIT, EPP/ECP, Total
constexpr int kRateCell = 7;     // "  1234 "
constexpr int kRateDigits = 4;

// The widths of the six columns. A rate column is 7 cells wide, as on the
// reference machines; a rate with more than four digits widens its whole
// column (heading and rules with it), so that no number is cut or wrapped
// and the table stays aligned.
struct Layout {
  int widths[kColumns] = {13, 31, kRateCell, kRateCell, kRateCell, kRateCell};
  int rate_width(int column) const { return widths[2 + column]; }
};

int digits(int value) { return std::snprintf(nullptr, 0, "%d", value); }

Layout layout_for(const ComparisonEntry* entries, int count) {
  Layout layout;
  for (int i = 0; i < count; i++) {
    const int rates[kRateColumns] = {entries[i].rate_4bit, entries[i].rate_8bit, entries[i].rate_epp,
                                     entries[i].total};
    for (int c = 0; c < kRateColumns; c++) {
      int wanted = kRateCell + (digits(rates[c]) > kRateDigits ? digits(rates[c]) - kRateDigits : 0);
      if (wanted > layout.widths[2 + c]) layout.widths[2 + c] = wanted;
    }
  }
  return layout;
}

// `left`, runs of line characters of the given widths with joints[i]
// between run i and run i + 1, then `right`.
void table_rule(char left, const char* joints, char right, const int* widths, int count, bool line_feed) {
  std::string line(1, left);
  for (int i = 0; i < count; i++) {
    if (i > 0) line += joints[i - 1];
    line.append(widths[i], box::horizontal);
  }
  line += right;
  if (line_feed) line += '\n';
  pc::con_write(line.data(), line.size());
}

// A rate column's heading, its 7-cell text right-aligned in the column.
std::string rate_heading(const char* label, int width) {
  return std::string(width - kRateCell, ' ') + label;
}

void print_heading(const Layout& layout) {
  int speed_width = kRateColumns - 1;
  for (int c = 0; c < kRateColumns; c++) speed_width += layout.rate_width(c);
  const int title_widths[] = {45, speed_width};
  static const char title_joints[] = {box::top_tee};
  static const char open_joints[] = {box::top_tee, box::cross, box::top_tee, box::top_tee, box::top_tee};
  static const char cross_joints[] = {box::cross, box::cross, box::cross, box::cross, box::cross};
  static const char* const labels[kRateColumns] = {"  4BIT ", "  8BIT ", "EPP/ECP", " Total "};
  table_rule(box::left_tee, title_joints, box::right_tee, title_widths, 2, true);
  pc::con_printf("%c Parallel Port IO Performance Comparison     %c%-*s%c\n", box::vertical, box::vertical,
                 speed_width, "  Speed in KiloBytes / Second", box::vertical);
  table_rule(box::left_tee, open_joints, box::right_tee, layout.widths, kColumns, true);
  pc::con_printf("%c System Name %c Brand Name and Model Number   ", box::vertical, box::vertical);
  for (int c = 0; c < kRateColumns; c++)
    pc::con_printf("%c%s", box::vertical, rate_heading(labels[c], layout.rate_width(c)).c_str());
  pc::con_printf("%c\n", box::vertical);
  table_rule(box::left_tee, cross_joints, box::right_tee, layout.widths, kColumns, true);
}

void print_entry(const ComparisonEntry& entry, const Layout& layout) {
  const int rates[kRateColumns] = {entry.rate_4bit, entry.rate_8bit, entry.rate_epp, entry.total};
  pc::con_printf("%c %-11s %c %-30s", box::vertical, entry.system_name, box::vertical, entry.brand_name);
  for (int c = 0; c < kRateColumns; c++)
    pc::con_printf("%c  %*d ", box::vertical, layout.rate_width(c) - 3, rates[c]);
  pc::con_printf("%c\n", box::vertical);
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

  const Layout layout = layout_for(comparison_table, kComparisonEntries);
  print_heading(layout);

  // Descending totals; of equal totals the earlier entry first.
  bool printed[kComparisonEntries] = {};
  for (int row = 0; row < kComparisonEntries; row++) {
    int best = -1;
    for (int i = 0; i < kComparisonEntries; i++) {
      if (printed[i]) continue;
      if (best < 0 || comparison_table[i].total > comparison_table[best].total) best = i;
    }
    printed[best] = true;
    print_entry(comparison_table[best], layout);
  }

  table_rule(box::bottom_left, bottom_joints, box::bottom_right, layout.widths, kColumns, false);
}

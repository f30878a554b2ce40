// Bar chart of this PC's three rates, with the reference machines marked
// beside the bars at the row of their own rate.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/console.h"
#include "portspeed/boxes.h"
#include "portspeed/reports.h"

// Each tick step is a quarter of the full scale at the same index, so the two tables must be
// changed together.
const int32_t chart_full_scale[kChartScales] = {100, 200, 300, 400, 500, 1000, 2000, 4000};
const int32_t chart_tick_step[kChartScales] = {25, 50, 75, 100, 125, 250, 500, 1000};

namespace {

constexpr int kChartColumns = 3;  // 4BIT, 8BIT, EPP/ECP
constexpr int kChartRows = 17;    // rows 0 to 16
constexpr int kTickDigits = 4;    // tick labels of the fixed scales: up to 4000
// 4000 doubled 19 times is the last scale that fits a signed 32-bit value.
constexpr int kLastScaleIndex = kChartScales - 1 + 19;

// Ten characters and a terminating zero a cell. The grid is filled once a chart, while bar_cell is
// overwritten for each row drawn.
char label_grid[kChartRows][kChartColumns][11];
char bar_cell[kChartColumns][8];

int32_t reference_rate(const ComparisonEntry& entry, int column) {
  return column == 0 ? entry.rate_4bit : column == 1 ? entry.rate_8bit : entry.rate_epp;
}

// The EPP/ECP column takes its rate from the word input probe.
int32_t this_system_rate(const RunResults& run, int column) {
  static const Probe probes[kChartColumns] = {probe_4BIT, probe_8BIT, probe_INSW};
  return run.whole_rate[probes[column]];
}

// Blanks the grid, then puts each machine's name at its rate divided by the row step: with a step
// of 62, a rate of 933 lands in row 15. Where two machines share a cell, the later entry replaces
// the earlier.
void fill_label_grid(const int32_t* row_step) {
  for (auto& row : label_grid)
    for (auto& cell : row) std::strcpy(cell, "          ");
  for (int entry = 0; entry < kThisSystem; entry++) {
    for (int column = 0; column < kChartColumns; column++) {
      int32_t row = reference_rate(comparison_table[entry], column) / row_step[column];
      // Keeps the index inside the grid.
      if (row < 0 || row >= kChartRows) continue;
      // A name of ten or more characters fills the copy without a terminating zero, as "486dx2/66"
      // with its pointer does, so the next line sets one.
      std::strncpy(label_grid[row][column], comparison_table[entry].system_name, 10);
      label_grid[row][column][10] = '\0';
    }
  }
}

// A row is filled once the rate reaches its lower edge: at a step of 62 and a rate of 500, row 8
// (496) is filled and row 9 (558) is not. An unfilled row 16 gets a horizontal line, which closes
// the frame at the top.
void fill_bar_cells(const RunResults& run, int row, const int32_t* row_step) {
  for (int column = 0; column < kChartColumns; column++) {
    char* cell = bar_cell[column];
    if (row * row_step[column] <= this_system_rate(run, column)) {
      std::memcpy(cell, "\xDE\xDB\xDB\xDB\xDB\xDB\xDD", 7);
    } else {
      std::memset(cell, row == 16 ? box::horizontal : ' ', 7);
    }
    cell[7] = '\0';
  }
}

// Printf into a string (a cell of the chart).
template <typename... Args>
std::string cell_text(const char* format, Args... args) {
  char text[64];
  int n = std::snprintf(text, sizeof text, format, args...);
  // snprintf returns the length the whole text would need, so it is limited to the 63 characters
  // that fit; a negative result gives an empty string.
  return std::string(text, n < 0 ? 0 : std::min<int>(n, sizeof text - 1));
}

// The three rates above their columns. A rate wider than its 7 places takes
// the room from the gap after it (keeping two blanks), so that the next
// heading stays over its column as long as it can.
void print_rates_line(const RunResults& run) {
  static const char* const names[kChartColumns] = {"     4BIT  ", "8BIT  ", "EPP/ECP  "};
  static const int gaps[kChartColumns] = {13, 10, 6};
  const float rates[kChartColumns] = {run.rate[probe_4BIT], run.rate[probe_8BIT], run.rate[probe_INSW]};
  std::string line;
  for (int column = 0; column < kChartColumns; column++) {
    std::string value = cell_text("%7.2f", double(rates[column]));
    // For example, 12345.67 takes 8 places, so the gap of 13 shrinks to 12.
    int gap = gaps[column] - (int(value.size()) - 7);
    line += names[column] + value + std::string(std::max(gap, 2), ' ');
  }
  line += '\n';
  pc::con_write(line.data(), line.size());
}

}  // namespace

// Past the table each index doubles the last scale: index 8 gives 8000, index 9 gives 16000. An
// index above kLastScaleIndex would overflow.
int32_t chart_full_scale_at(int index) {
  if (index < kChartScales) return chart_full_scale[index];
  return chart_full_scale[kChartScales - 1] << (index - (kChartScales - 1));
}

int32_t chart_tick_step_at(int index) {
  if (index < kChartScales) return chart_tick_step[index];
  return chart_full_scale_at(index) / 4;
}

// Picks the first scale strictly above the value, so 298 gets 300 but 300 gets 400. The search
// starts at index 1, so 200 is the smallest scale used, and it stops at the last index even if the
// value is larger.
int chart_scale_index(int32_t value) {
  int index = 1;
  while (index < kLastScaleIndex && chart_full_scale_at(index) <= value) index++;
  return index;
}

void report_chart(const RunResults& run) {
  int32_t full_scale[kChartColumns];
  int32_t tick_step[kChartColumns];
  int32_t row_step[kChartColumns];

  // Closes the box that show_banner left open.
  box_border(box::bottom_left, box::bottom_right);
  pc::con_write("\n", 1);

  // Each column has a scale of its own, chosen from the largest rate among this PC and the
  // reference machines, so that bar and names share it.
  for (int column = 0; column < kChartColumns; column++) {
    int32_t value = this_system_rate(run, column);
    for (int entry = 0; entry < kThisSystem; entry++) {
      int32_t reference = reference_rate(comparison_table[entry], column);
      if (reference > value) value = reference;
    }
    int index = chart_scale_index(value);
    full_scale[column] = chart_full_scale_at(index);
    tick_step[column] = chart_tick_step_at(index);
    // The division drops the remainder: 1000 gives steps of 62, so row 16 starts at 992.
    row_step[column] = full_scale[column] / 16;
  }

  fill_label_grid(row_step);

  print_rates_line(run);
  int label_width[kChartColumns];
  // With no buffer, snprintf only measures the number. Scales from 16000 up need five places or
  // more, and every row must use the same width to keep the columns in line.
  for (int column = 0; column < kChartColumns; column++)
    label_width[column] = std::max(kTickDigits, std::snprintf(nullptr, 0, "%d", full_scale[column]));

  for (int row = 16; row >= 1; row--) {
    fill_bar_cells(run, row, row_step);
    std::string line;
    for (int column = 0; column < kChartColumns; column++) {
      const bool last = column == kChartColumns - 1;
      const char* corners = row == 16 ? "\xDA\xC2" : row % 4 == 0 ? "\xB3\xC5" : "\xB3\xB3";
      line += cell_text("%10s%c%7s%c", label_grid[row][column], corners[0], bar_cell[column], corners[1]);
      if (row % 4 == 0) {
        // The top label is the full scale itself; rows 12, 8 and 4 show three, two and one tick
        // steps, such as 750, 500 and 250 below 1000.
        const int32_t tick = row == 16 ? full_scale[column] : (row / 4) * tick_step[column];
        line += cell_text(last ? " %-*i" : " %-*i  ", label_width[column], tick);
      } else {
        // As many blanks as a tick label with its surrounding spaces would take.
        line += std::string(1 + label_width[column] + (last ? 0 : 2), ' ');
      }
    }
    line += '\n';
    pc::con_write(line.data(), line.size());
  }
  std::string bottom;
  for (int column = 0; column < kChartColumns; column++) {
    bottom += "          \xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1 0 KBps";
    // " 0 KBps" is as wide as a four-digit label with its blanks, so only wider labels need
    // padding here.
    if (column < kChartColumns - 1) bottom += std::string(label_width[column] - kTickDigits, ' ');
  }
  bottom += '\n';
  pc::con_write(bottom.data(), bottom.size());
}

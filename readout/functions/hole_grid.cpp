/*
 * Turns a typed corner, row and column counts, spacings and an angle into drilling positions. The
 * form stores each accepted value in one file-wide record and the check reads that record, so a
 * check may lean on fields earlier in the order. When the form completes, the record is handed to
 * the shared hole pattern, which asks for one position at a time. A grid that was kept goes
 * through the same check, field by field.
 */
#include "readout/functions/hole_grid.h"

#include <cmath>

#include "readout/functions/hole_pattern.h"
#include "readout/functions/pattern_form.h"

namespace {

enum GridField { kCornerX, kCornerY, kRows, kColumns, kSpacingX, kSpacingY, kAngle, kGridFields };

// What the form shows: the last grid typed, for the run.
HoleGrid grid_entry = {0, 0, 0, 0, 0, 0, 0};

const FormField kFields[kGridFields] = {
    {"Corner X", &grid_entry.corner_x, nullptr},
    {"Corner Y", &grid_entry.corner_y, nullptr},
    {"Rows", nullptr, &grid_entry.rows},
    {"Columns", nullptr, &grid_entry.columns},
    {"Spacing X", &grid_entry.spacing_x, nullptr},
    {"Spacing Y", &grid_entry.spacing_y, nullptr},
    {"Angle", &grid_entry.angle, nullptr},
};

const char* refusal(int index, long double value) { return hole_grid_refusal(grid_entry, index, value); }

// Rows or columns: a whole number from 1 to 999.
bool whole_count(long double value) { return value == std::trunc(value); }
bool count_in_range(long double value) { return value >= 1 && value <= 999; }

}  // namespace

const char* hole_grid_refusal(const HoleGrid& entry, int index, long double value) {
  // Written as a negated <= so that NaN, which fails every such comparison, is refused too.
  if (!(std::fabs(value) <= kLargestEntry)) return kTooLarge;
  switch (index) {
    case kRows:
      if (!whole_count(value)) return "Rows: a whole number";
      if (!count_in_range(value)) return "Rows: 1 to 999";
      break;
    case kColumns:
      if (!whole_count(value)) return "Columns: a whole number";
      if (!count_in_range(value)) return "Columns: 1 to 999";
      // The total can be checked here because rows are typed before columns: 100 rows take 99
      // columns but not 100.
      if (entry.rows * value > kMostGridHoles) return "At most 9999 holes in all";
      break;
    case kSpacingX:
      if (value == 0 && entry.columns > 1) return "X spacing 0: one column only";
      break;
    case kSpacingY:
      if (value == 0 && entry.rows > 1) return "Y spacing 0: one row only";
      break;
    default:
      break;
  }
  return nullptr;
}

const char* hole_grid_record_refusal(const HoleGrid& grid) {
  const long double typed[kGridFields] = {grid.corner_x,  grid.corner_y,  static_cast<long double>(grid.rows), static_cast<long double>(grid.columns),
                                          grid.spacing_x, grid.spacing_y, grid.angle};
  for (int index = 0; index < kGridFields; ++index)
    if (const char* why = hole_grid_refusal(grid, index, typed[index])) return why;
  return nullptr;
}

HolePoint grid_hole(const HoleGrid& grid, int k) {
  const int columns = grid.columns > 0 ? grid.columns : 1;
  // With 3 columns, hole 4 has row 1 and `along` 0, so it takes column 2, the same column as hole
  // 3, not the start of the row.
  const int row = (k - 1) / columns;
  const int along = (k - 1) % columns;
  // Even rows run along the grid's +X, odd rows back.
  const int column = row % 2 == 0 ? along : columns - 1 - along;
  const HolePoint in_row = point_at(grid.corner_x, grid.corner_y, column * grid.spacing_x, grid.angle);
  return point_at(in_row.x, in_row.y, row * grid.spacing_y, grid.angle + 90);
}

bool hole_grid_screen() {
  if (!run_form("Hole Grid", kFields, kGridFields, refusal)) return false;
  start_grid(grid_entry);
  return true;
}

// The readout drawn large from its model (F12 in the window): the set's
// title, then one line an axis (its letter, the value right-aligned on its
// decimal point so that all the points stand in one column, the unit, the
// status letters and E), then the speed lines. Cells of the VGA font, so
// that the glyphs keep their shape when scaled. Pure layout.
#pragma once
#include "platform/screen/screen.h"

namespace pc::window {

constexpr int kZoomColumns = 48;
constexpr int kZoomLines = 3 + kModelAxes + kModelSpeedLines;  // title, axes, speeds, touch

struct ZoomText {
  int lines = 0, columns = 0;  // what is used of the cells
  Cell cells[kZoomLines][kZoomColumns];
};
void zoom_text(const ReadoutModel& model, ZoomText& out);

// The column of the decimal point (or of the end of a value without one)
// on every axis line, from 0.
int zoom_point_column(const ReadoutModel& model);

}  // namespace pc::window

// The readout drawn large from its model (F12 in the window): the set's
// title and the hole line at half size; one line an axis, its letter and
// its value right-aligned on its decimal point (all the points stand in one
// column) at full size, and beside the value at half size its unit over
// its status letters and E; then the speed lines and the question or
// message the readout shows, at half size. Glyphs of the VGA font, so that
// they keep their shape when scaled. Pure layout.
#pragma once
#include "platform/screen/screen.h"

namespace pc::window {

// The layout's grid is of half cells: a half-size glyph takes one (8x16
// font pixels), a full-size one two across and two down.
constexpr int kZoomColumns = 100;
constexpr int kZoomLines = 1 + 2 * kModelAxes + kModelSpeedLines + 1 + kModelMessageLines;  // title, axes, speeds, touch, message
constexpr int kZoomGlyphs = 1024;

struct ZoomGlyph {
  int line, col;  // its top left cell, from 0
  int size;       // 1 half size, 2 full size
  Cell cell;
};
struct ZoomText {
  int lines = 0, columns = 0;  // the cells the glyphs cover
  int count = 0;
  ZoomGlyph glyphs[kZoomGlyphs];
};
void zoom_text(const ReadoutModel& model, ZoomText& out);

// The half-cell column of the decimal point (or of the end of a value
// without one) on every axis line, from 0.
int zoom_point_column(const ReadoutModel& model);

}  // namespace pc::window

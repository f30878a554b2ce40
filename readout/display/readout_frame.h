// The readout screen's fixed frame: coordinate-set title, axis letters,
// the units, status letters, the functions' markers ("D", the active
// tool), error counts, key bar and the blanked value fields; each text it
// writes goes to the readout's model too.
#pragma once
#include <cstdint>

// Screen rows of X, Y and Z, and the columns of their fields.
inline constexpr int kAxisRow[3] = {10, 12, 14};
inline constexpr int kUnitCol = 13;  // "in", "mm" or "\xF8", two cells
inline constexpr int kValueCol = 16;
inline constexpr int kValueWidth = 12;
inline constexpr int kRevolutionsCol = 30;
inline constexpr int kErrorsCol = 35;

// The title of coordinate set `m` as the frame writes it at row 2, column
// 14 (11 characters), or nullptr for a set that has none.
const char* mode_title(int16_t m);

// Draws the frame from scratch in 40 x 25 colour text, applies the rotary
// rule (a rotary axis counts plain steps: unit 1, errors shown, no
// conversion, no backlash) and marks every axis changed.
void draw_readout_frame();
// How many times the frame was drawn: a line written over the blank frame
// (the speed lines) is written again when this moved.
uint32_t readout_frames_drawn();

// The error count as shown after its "E": the decimal count while it fits
// the five cells that end at column 40, else cut to thousands ("123k") or
// millions ("2147M"). At most 5 characters.
struct ErrorCountText {
  char text[24];
};
ErrorCountText error_count_text(int32_t errors);
// Writes "E" and the count at the error column of axis 1-3's row, through
// the screen library when `library` is set (the frame), else through the
// standard output stream (the readout), and hands the same text to the
// readout's model. A shortened count is padded so that no digit of a
// longer one stays behind.
void write_error_count(int number, int32_t errors, bool library);

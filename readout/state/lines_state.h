// The port's spare lines as inputs beyond the encoders: a reference mark per
// axis and a probe. Which line carries each is a setting of vantor.cfg;
// none is assigned at start, and then the samplers read nothing more than
// the data byte.
#pragma once
#include <cstdint>

// The spare lines: data bits 6 and 7 and four status lines (nAck stays the
// port's interrupt).
enum SpareLine : int16_t {
  kNoLine = 0,
  kLineD6,
  kLineD7,
  kLineBusy,
  kLinePaperEnd,
  kLineSelect,
  kLineNError,
};
inline constexpr int kSpareLineCount = 7;  // kNoLine included

// The settings file's name of a line ("D6", "nError"), and back (any case;
// kNoLine for "none"; -1 for a name that is no spare line).
const char* spare_line_name(int16_t line);
int16_t spare_line_by_name(const char* name);
// The line's level (0 or 1, the pin as driven) from the data byte and the
// status register. Busy's register bit reads the pin inverted.
inline int spare_line_level(int16_t line, uint8_t data, uint8_t status) {
  switch (line) {
    case kLineD6: return (data >> 6) & 1;
    case kLineD7: return (data >> 7) & 1;
    case kLineBusy: return ((status >> 7) & 1) ^ 1;
    case kLinePaperEnd: return (status >> 5) & 1;
    case kLineSelect: return (status >> 4) & 1;
    case kLineNError: return (status >> 3) & 1;
    default: return 0;
  }
}
inline bool is_status_line(int16_t line) { return line >= kLineBusy && line <= kLineNError; }

// [axis X..Z]: the line of each axis's reference mark; the probe's line.
extern int16_t ref_line[3];
extern int16_t probe_line;
// The master position each axis takes at its reference mark (in its count
// unit's base), kept in vantor.cfg.
extern long double ref_position[3];
// The probe's tip diameter; not a number while the file names none, and
// then 0.2 in or 5 mm by the axis's base unit.
extern long double probe_tip;

// [axis X..Z]: 1 once the axis's mark was found; it stays so until the
// program ends.
extern int16_t referenced[3];

// Derived from the assignments (lines_assigned() keeps them): any line is
// assigned; a status line is, so the samplers read the status register too.
extern int16_t spare_lines_on;
extern int16_t status_lines_on;
void lines_assigned();

void lines_defaults();

/*
 * Keeps which spare line serves each reference mark and the probe, and translates line numbers to
 * and from their settings names. Code that changes an assignment must call lines_assigned()
 * afterwards, or the two derived flags go stale.
 */
#include "readout/state/lines_state.h"

#include <cmath>
#include <strings.h>

int16_t ref_line[3];
int16_t probe_line;
long double ref_position[3];
long double probe_tip;
int16_t referenced[3];
int16_t spare_lines_on;
int16_t status_lines_on;

namespace {
// Indexed by SpareLine, so the order must match the enum's.
constexpr const char* kNames[kSpareLineCount] = {"none", "D6", "D7", "Busy", "PaperEnd", "Select", "nError"};
}

const char* spare_line_name(int16_t line) {
  return line >= 0 && line < kSpareLineCount ? kNames[line] : "none";
}

int16_t spare_line_by_name(const char* name) {
  for (int16_t line = 0; line < kSpareLineCount; ++line)
    if (strcasecmp(name, kNames[line]) == 0) return line;
  // The name as printed on a connector's pin list.
  if (strcasecmp(name, "Paper_End") == 0 || strcasecmp(name, "PE") == 0) return kLinePaperEnd;
  return -1;
}

void lines_assigned() {
  spare_lines_on = probe_line != kNoLine;
  status_lines_on = is_status_line(probe_line);
  for (int16_t line : ref_line) {
    if (line != kNoLine) spare_lines_on = 1;
    if (is_status_line(line)) status_lines_on = 1;
  }
}

void lines_defaults() {
  for (int a = 0; a < 3; ++a) ref_line[a] = kNoLine, ref_position[a] = 0, referenced[a] = 0;
  probe_line = kNoLine;
  probe_tip = NAN;
  // Comes last because it derives both flags from the assignments cleared above.
  lines_assigned();
}

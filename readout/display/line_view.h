// What the line monitor shows, taken from the samplers' counts: one look
// copied with the handler held off (as positions are read), and the names
// and texts of the lines and axes. The screen itself is in screens/.
#pragma once
#include <cstdint>
#include <string>

#include "readout/acquire/line_counts.h"
#include "readout/state/e_records.h"
#include "readout/state/wiring.h"

struct LineSnapshot {
  uint64_t at_ns;  // the board's clock
  LineCounts counts;
  int16_t phase[3];  // each axis's newest phase as the decoder has it
  uint64_t rises[3][kERiseKinds];
  uint64_t samples;  // port reads by either sampler since start
};

// A consistent copy of everything the monitor shows.
LineSnapshot take_line_snapshot();

// "D0".."D7", "nAck", "Busy", "Paper End", "Select", "nError".
const char* line_name(int line);
// The DB25 pin: data 0-7 on 2-9; nAck 10, Busy 11, Paper End 12, Select
// 13, nError 15.
int line_pin(int line);
// What a line carries: "X A", "X B", ... from the assignment, "interrupt"
// for nAck in interrupt mode, else "spare".
std::string line_carries(int line, const AxisLines (&lines)[3], bool interrupt_mode);
// The line's level at its pin: 0, 1, or -1 for a status line not read yet.
int line_level(const LineCounts& c, int line);

// Edges (or steps) per second between two looks.
double per_second(uint64_t now, uint64_t before, uint64_t now_ns, uint64_t before_ns);

// The safe speed cell's figure: steps per second for axis 0-2, 0 unknown.
double monitor_safe_step_rate(int axis);
// That figure as a speed of axis 0-2: "48.0 mm/s", "1.89 in/s", "1 200
// rpm" (rotary), "-" when unknown.
std::string safe_speed_text(int axis, double steps_per_second);

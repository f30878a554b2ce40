// The readout program's shared state: one set of records per axis and the
// program-wide settings, in static storage for the whole run.
//
// The interrupt handler writes the positions, `revolutions_X`, and the
// counters' phase history, `errors`, `changed`, `error_flag` and
// `errors_changed`; it reads `lpt_base`, `unit_X`, `direction`, `rotary_X`
// and `counts_360_X`. In the
// main flow every read of an item the handler writes, and every write of an
// item it reads or writes, happens between pc::disable() and pc::enable()
// (see shared.h for the helpers).
#pragma once
#include <cstdint>

#include "platform/pc/cpu.h"

struct AxisCounter {
  int16_t phase;          // newest quadrature phase, 0-3
  int16_t lastphase;      // the one before it
  int16_t lastlastphase;  // the one before that
  int16_t errors_shown;   // 1: the readout shows the error count
  int32_t errors;         // samples the decoder rejected
  int16_t direction;      // 1: count the other way (bits swapped)
  int16_t changed;        // set by the samplers, cleared by the readout
  int16_t decimals;       // places right of the point, 0-6
  int16_t unit_mode;      // 0 none, 1 x 25.4, 2 x 0.03937
  int16_t error_flag;     // set on a rejected sample
  int16_t errors_changed; // a possible loss raised `errors`: E alone is redrawn
};

struct Backlash {
  long double value;          // compensated position last shown
  long double distance;       // lash distance
  int16_t on;                 // compensation on
  int16_t rightleft;          // side of the last full reversal
  int16_t tension;            // 1 "Right", 0 "Left"
  int16_t direction_flipped;  // request: count direction reversed
};

// Positions and count units.
extern long double encoder_X, encoder_Y, encoder_Z;
extern long double unit_X, unit_Y, unit_Z;

extern AxisCounter counter_X, counter_Y, counter_Z;
extern Backlash backlash_X, backlash_Y, backlash_Z;

// Backlash compensation's history of raw positions, per axis.
struct BacklashHistory {
  long double lasttime;
  long double lastlasttime;
  long double lastlastlasttime;
  long double changed_direction_point;
};
extern BacklashHistory lash_history_X, lash_history_Y, lash_history_Z;

// Re-seed requests for the backlash compensation.
extern int16_t lash_zeroed_X, lash_zeroed_Y, lash_zeroed_Z;
extern int16_t lash_preset_X, lash_preset_Y, lash_preset_Z;

// Incremental references: [mode A..D][axis X..Z].
extern long double mode_zero[4][3];

// Error counts per coordinate set. `errors` of each counter is the axis's
// running total, which only the samplers raise; a set shows the total minus
// its baseline, and a zero moves baselines instead of clearing the total.
// [set: Master, A..D][axis X..Z].
extern int32_t error_base[5][3];

// Rotary settings.
extern int32_t counts_360_X, counts_360_Y, counts_360_Z;
extern int16_t rotary_X, rotary_Y, rotary_Z;
extern int16_t angle_format_X, angle_format_Y, angle_format_Z;
extern int16_t show_revs_X, show_revs_Y, show_revs_Z;
extern int16_t revolutions_X, revolutions_Y, revolutions_Z;

// Program-wide settings.
extern int16_t mode;         // 0 Master, 1-4 modes A-D
extern int16_t debug_panel;  // backlash debug panel shown
extern int16_t lpt_base;     // data register; status +1, control +2
extern int16_t lpt_status_addr;
extern int16_t lpt_control_addr;
// The control register of the port in use. Never lpt_control_addr, which
// keeps the settings file's value even after another port is chosen.
inline uint16_t lpt_control_port() { return static_cast<uint16_t>(lpt_base + 2); }
extern int16_t irq_vector;  // 15 for IRQ 7, 13 for IRQ 5
extern int16_t irq_mask;    // 0x80 for IRQ 7, 0x20 for IRQ 5
extern int16_t irq_on;      // 1 interrupt mode, 0 polling
extern int16_t time_display;
extern pc::InterruptHandler old_irq_handler;

// Request flag: a position was set by hand (zero, preset). The keeping of
// vantor.state writes at its next look and clears it.
extern int16_t position_set_by_hand;

// Constants, each the nearest double to the decimal, widened.
inline constexpr long double kDefaultUnit = (long double)0.001;
inline constexpr long double kDefaultLash = (long double)0.01;
inline constexpr long double kInchToMm = (long double)25.4;
inline constexpr long double kMmToInch = (long double)0.03937;

// Gives every item its value at start.
void set_defaults();

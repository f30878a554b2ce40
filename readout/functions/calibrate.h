// Calibration by a known length: the operator touches both ends of a gauge,
// types its true length, and the axis's count unit is corrected so that
// the readout measures it as it is.
#pragma once
#include <cstdint>

// Fewer counts than this between the two touches is refused.
inline constexpr long double kLeastCalibrationCounts = 100;

struct Calibration {
  long double counts;       // counts between the touches (signed)
  long double measured;     // the length with today's unit, shown units
  long double true_length;  // as typed, shown units
  long double new_unit;     // in the new base unit
  long double ppm;          // (measured - true) / true x 10^6
};

// The figures for `counts` measured with `old_unit` (in `old_base`), a true
// length typed in the unit the axis shows, and the base the new unit is
// to be in; in diameter mode the shown lengths are diameters.
Calibration calibration_figures(long double counts, long double old_unit, int16_t old_base,
                                int16_t new_base, int16_t shown, bool diameter,
                                long double true_length);

// "%.1f" of the error, with no sign on a rounded 0.
struct PpmText {
  char text[32];
};
PpmText ppm_text(long double ppm);

// Stores `new_unit` (in `new_base`) as the axis's count unit, rescaling
// its position, its references in modes A to D, its backlash value and
// history and its tool offsets by new / old, so that every reading stays
// where it was in counts. The shown unit is kept: `unit_mode` follows the
// base.
void apply_calibration(int axis, long double new_unit, int16_t new_base);

// The "k" key: which axis (a rotary one is refused), then its screen.
void calibration_question();
void calibration_screen(char letter);

// Calibration by a known length: the operator touches both ends of a gauge,
// types its true length, and the axis's count unit is corrected so that
// the readout measures it as it is. The page works in the base unit the
// operator chooses on it; a refused touch or length is asked again, never
// losing what was taken before it.
#pragma once
#include <cstdint>

// Fewer counts than this between the two touches is refused.
inline constexpr long double kLeastCalibrationCounts = 100;

struct Calibration {
  long double counts;       // counts between the touches (signed)
  long double measured;     // the length with today's unit, in `shown`
  long double true_length;  // as typed, in `shown`
  long double new_unit;     // in the new base unit
  long double ppm;          // (measured - true) / true x 10^6
};

// The figures for `counts` measured with `old_unit` (in `old_base`), a true
// length typed in `shown`, and the base the new unit is to be in; in
// diameter mode the lengths are diameters. The page passes its chosen base
// as `shown`.
Calibration calibration_figures(long double counts, long double old_unit, int16_t old_base,
                                int16_t new_base, int16_t shown, bool diameter,
                                long double true_length);

// "%.1f" of the error, with no sign on a rounded 0.
struct PpmText {
  char text[32];
};
PpmText ppm_text(long double ppm);

// Stores `new_unit` (in `new_base`) as the axis's count unit, rescaling
// its position, its references in modes A to D and its backlash value and
// history by new / old, so that every reading stays where it was in counts
// (and so reads counts x the new unit). The lash distance and the axis's
// tool offsets are lengths: they change only with the base unit, by 25.4.
// The shown unit is kept: `unit_mode` follows the base.
void apply_calibration(int axis, long double new_unit, int16_t new_base);

// The "k" key: which axis (a rotary one is refused), then its screen.
void calibration_question();
void calibration_screen(char letter);

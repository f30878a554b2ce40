/*
 * Every sample looks first for a rise on the reference line of each axis being searched, then, if
 * a probe line is assigned, for the probe leaving its resting level, and latches the encoder
 * positions at that moment. The sampling side and the main flow share one state, so probe_pass and
 * the reset hold the handler off. The reset sets the levels to -1, since zeros would pass for
 * lines already read as low.
 */
#include "readout/acquire/spare_inputs.h"

#include "platform/pc/clock.h"
#include "readout/state/lines_state.h"
#include "readout/state/shared.h"
#include "readout/state/state.h"

SpareInputs spare_inputs;

namespace {

long double* const kEncoders[3] = {&encoder_X, &encoder_Y, &encoder_Z};

void follow_directions(SpareInputs& s) {
  for (int a = 0; a < 3; ++a) {
    const long double now = *kEncoders[a];
    // An unchanged position keeps the old direction: 5, 6, 6 leaves +1, so a touch after a
    // standstill still tells the approach.
    if (now > s.last_position[a]) s.last_direction[a] = 1;
    else if (now < s.last_position[a]) s.last_direction[a] = -1;
    s.last_position[a] = now;
  }
}

// A gated mark is one count wide: the rise is seen at the same count from
// either side, so the position noted here is the mark's.
void reference_sample(SpareInputs& s, uint8_t data, uint8_t status) {
  for (int a = 0; a < 3; ++a) {
    if (ref_line[a] == kNoLine) continue;
    const int16_t level = static_cast<int16_t>(spare_line_level(ref_line[a], data, status));
    // The line must be read at 0 and then at 1. One that is already high when the search is armed
    // has to fall first, because the level is followed outside a search too.
    if (s.searching[a] == 1 && s.mark_level[a] == 0 && level == 1) {
      s.mark_at[a] = *kEncoders[a];
      s.found[a] = 1;
      s.searching[a] = 0;
    }
    s.mark_level[a] = level;
  }
}

void probe_sample(SpareInputs& s, uint8_t data, uint8_t status) {
  follow_directions(s);
  const int16_t level = static_cast<int16_t>(spare_line_level(probe_line, data, status));
  // Whichever level comes first counts as rest, so either polarity works, provided the probe is
  // untouched then.
  if (s.probe_rest < 0) s.probe_rest = level;
  if (level != s.probe_rest) {
    // A bounce during the release restarts the rearm time.
    s.released_at = 0;
    if (s.probe_armed != 1) return;
    s.probe_armed = 0;
    for (int a = 0; a < 3; ++a) {
      s.touch[a] = *kEncoders[a];
      s.touch_approach[a] = s.last_direction[a];
    }
    ++s.touches;
    return;
  }
  if (s.probe_armed == 1) return;
  const uint64_t now = pc::clock_ns();
  // Zero means that no release is being timed, so a clock reading of 0 is stored as 1.
  if (s.released_at == 0) s.released_at = now == 0 ? 1 : now;
  else if (now - s.released_at >= kProbeRearmNs) s.probe_armed = 1, s.released_at = 0;
}

}  // namespace

void spare_sample(uint8_t data, uint8_t status) {
  SpareInputs& s = spare_inputs;
  reference_sample(s, data, status);
  if (probe_line != kNoLine) probe_sample(s, data, status);
}

bool probe_pass(uint32_t& seen) {
  HandlerHeldOff off;
  SpareInputs& s = spare_inputs;
  if (s.probe_armed != 1 && s.released_at != 0 && pc::clock_ns() - s.released_at >= kProbeRearmNs) {
    s.probe_armed = 1;
    s.released_at = 0;
  }
  // Several touches between two passes are answered once.
  const bool touched = s.touches != seen;
  seen = s.touches;
  return touched;
}

void spare_inputs_reset() {
  HandlerHeldOff off;
  SpareInputs& s = spare_inputs;
  // The count of touches goes on, so that the main flow never takes a
  // reset for a touch.
  const uint32_t touches = s.touches;
  s = SpareInputs{};
  s.touches = touches;
  for (int a = 0; a < 3; ++a) {
    s.mark_level[a] = -1;
    s.last_position[a] = *kEncoders[a];
  }
  s.probe_rest = -1;
  s.probe_armed = 1;
}

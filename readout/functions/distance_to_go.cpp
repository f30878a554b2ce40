/*
 * Turns X and Y readings into distances from the current hole while a pattern runs, and colours
 * them on arrival. Each axis's formatted text sets its own at_zero flag; the bell looks at both.
 */
#include "readout/functions/distance_to_go.h"

#include <cstring>

#include "platform/screen/screen.h"
#include "readout/display/zero_text.h"
#include "readout/functions/hole_pattern.h"
#include "readout/state/axes.h"

namespace {

void ring_on_arrival() {
  const bool arrived = hole_pattern.at_zero[0] == 1 && hole_pattern.at_zero[1] == 1;
  if (!arrived) {
    hole_pattern.bell_rung = 0;
  } else if (hole_pattern.bell_rung == 0) {
    // Latched so that redrawing at the hole stays silent; either axis leaving zero rearms it.
    hole_pattern.bell_rung = 1;
    pc::bell();
  }
}

}  // namespace

bool shows_distance(int axis) {
  return pattern_running() && (axis == 1 || axis == 2) && axis_by_number(axis).rotary != 1;
}

long double distance_to_go(int axis, long double reading) {
  if (!shows_distance(axis)) return reading;
  // Signed: reading 1.5 with target 2 gives -0.5.
  return reading - (axis == 1 ? hole_pattern.target.x : hole_pattern.target.y);
}

int distance_text(int axis, char* text) {
  if (!shows_distance(axis)) return -1;
  const bool zero = shows_zero(text);
  unsign_zero(text);
  hole_pattern.at_zero[axis - 1] = zero ? 1 : 0;
  ring_on_arrival();
  return zero ? pc::kLightGreen : pc::kWhite;
}

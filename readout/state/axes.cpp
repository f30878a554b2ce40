/*
 * Gathers references to one axis's globals, so a write through the returned Axis, even a const
 * one, changes the shared state itself. Letters go through the number lookup.
 */
#include "readout/state/axes.h"

Axis axis_by_number(int number) {
  switch (number) {
    case 2:
      // The order must match the fields of Axis: neighbours share a type, so two swapped items
      // would still compile.
      return {2, 'y', 'Y', encoder_Y, unit_Y, counter_Y, backlash_Y, lash_history_Y,
              lash_zeroed_Y, lash_preset_Y, counts_360_Y, rotary_Y, angle_format_Y,
              show_revs_Y, revolutions_Y};
    case 3:
      return {3, 'z', 'Z', encoder_Z, unit_Z, counter_Z, backlash_Z, lash_history_Z,
              lash_zeroed_Z, lash_preset_Z, counts_360_Z, rotary_Z, angle_format_Z,
              show_revs_Z, revolutions_Z};
    default:
      return {1, 'x', 'X', encoder_X, unit_X, counter_X, backlash_X, lash_history_X,
              lash_zeroed_X, lash_preset_X, counts_360_X, rotary_X, angle_format_X,
              show_revs_X, revolutions_X};
  }
}

Axis axis_by_letter(char letter) {
  switch (letter) {
    case 'y': case 'Y': return axis_by_number(2);
    case 'z': case 'Z': return axis_by_number(3);
    default: return axis_by_number(1);
  }
}

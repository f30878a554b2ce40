/*
 * Defines the shared records and gives them their start values. set_defaults() lets the function
 * settings and the wiring reset themselves, then fills the three axes through one helper and the
 * remaining items directly. It does not hold the interrupt handler off itself, so a call made
 * while the handler can run needs that from the caller.
 */
#include "readout/state/state.h"

#include "readout/state/functions_state.h"
#include "readout/state/wiring.h"

long double encoder_X, encoder_Y, encoder_Z;
long double unit_X, unit_Y, unit_Z;
AxisCounter counter_X, counter_Y, counter_Z;
Backlash backlash_X, backlash_Y, backlash_Z;
BacklashHistory lash_history_X, lash_history_Y, lash_history_Z;
int16_t lash_zeroed_X, lash_zeroed_Y, lash_zeroed_Z;
int16_t lash_preset_X, lash_preset_Y, lash_preset_Z;
long double mode_zero[4][3];
int16_t position_set_by_hand;
int32_t error_base[5][3];
int32_t counts_360_X, counts_360_Y, counts_360_Z;
int16_t rotary_X, rotary_Y, rotary_Z;
int16_t angle_format_X, angle_format_Y, angle_format_Z;
int16_t show_revs_X, show_revs_Y, show_revs_Z;
int16_t revolutions_X, revolutions_Y, revolutions_Z;
int16_t mode;
int16_t debug_panel;
int16_t lpt_base;
int16_t lpt_status_addr;
int16_t lpt_control_addr;
int16_t irq_vector;
int16_t irq_mask;
int16_t irq_on;
int16_t time_display;
pc::InterruptHandler old_irq_handler;

namespace {

void axis_defaults(long double& encoder, long double& unit, AxisCounter& counter,
                   Backlash& backlash) {
  encoder = 0;
  unit = kDefaultUnit;
  // Clear the whole record first, then set the nonzero fields; the other order would wipe them.
  counter = AxisCounter{};
  counter.errors_shown = 1;
  counter.decimals = 4;
  backlash = Backlash{};
  backlash.distance = kDefaultLash;
  backlash.rightleft = 1;
}

}  // namespace

void set_defaults() {
  functions_defaults();
  wiring_defaults();
  axis_defaults(encoder_X, unit_X, counter_X, backlash_X);
  axis_defaults(encoder_Y, unit_Y, counter_Y, backlash_Y);
  axis_defaults(encoder_Z, unit_Z, counter_Z, backlash_Z);
  lash_history_X = lash_history_Y = lash_history_Z = BacklashHistory{};
  lash_zeroed_X = lash_zeroed_Y = lash_zeroed_Z = 0;
  lash_preset_X = lash_preset_Y = lash_preset_Z = 0;
  for (auto& group : mode_zero)
    for (auto& entry : group) entry = 0;
  // The error totals restart at 0 above, so the baselines must too: a set shows total minus
  // baseline.
  for (auto& set : error_base)
    for (auto& entry : set) entry = 0;
  // 720 counts in 360 degrees make half a degree per count.
  counts_360_X = counts_360_Y = counts_360_Z = 720;
  rotary_X = rotary_Y = rotary_Z = 0;
  angle_format_X = angle_format_Y = angle_format_Z = 0;
  show_revs_X = show_revs_Y = show_revs_Z = 0;
  revolutions_X = revolutions_Y = revolutions_Z = 0;
  mode = 0;
  debug_panel = 0;
  lpt_base = 888;
  lpt_status_addr = 889;
  lpt_control_addr = 890;
  // Vector and mask must name the same IRQ: for IRQ 7, 8 + 7 = 15 and 1 << 7 = 0x80.
  irq_vector = 15;
  irq_mask = 0x80;
  irq_on = 0;
  time_display = 10;
  old_irq_handler = nullptr;
}

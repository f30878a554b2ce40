/*
 * Turns a raw axis position into the value to show. Pending flip, zero and preset requests are
 * applied first, because they rewrite the history that the rest relies on. The new position is
 * then compared with the recorded ones to find the direction of travel, and the answer is a hold,
 * a frozen value while slack is taken up, or the position with or without the lash distance. The
 * state between calls lives in the axis's Backlash and BacklashHistory.
 */
#include "readout/acquire/backlash.h"

#include <cmath>

#include "platform/screen/screen.h"
#include "readout/state/axes.h"
#include "readout/state/shared.h"

namespace {

// Tension 1 is "Right"; any other value counts as "Left" (0).
bool tension_right(const Backlash& b) { return b.tension == 1; }

// Mirrors the history about zero and turns the side of travel over. If e then differs from the
// oldest entry, the history becomes three one-unit steps leading to e: with e = 5, u = 1 and an
// oldest entry of 3 it is 4, 3, 2, which reads as rising.
void direction_flipped_step(Backlash& b, BacklashHistory& h, long double e, long double u) {
  b.direction_flipped = 0;
  b.rightleft = b.rightleft == 0 ? 1 : 0;
  h.lasttime = -h.lasttime;
  h.lastlasttime = -h.lastlasttime;
  h.changed_direction_point = -h.changed_direction_point;
  h.lastlastlasttime = -h.lastlastlasttime;
  if (e > h.lastlastlasttime) {
    h.lasttime = e - u;
    h.lastlasttime = e - 2 * u;
    h.lastlastlasttime = e - 3 * u;
  }
  if (e < h.lastlastlasttime) {
    h.lasttime = e + u;
    h.lastlasttime = e + 2 * u;
    h.lastlastlasttime = e + 3 * u;
  }
}

// Puts the reversal point at 0 and the two newest entries as if the axis had just travelled there:
// up from -2u when the tension is right, otherwise down from 2u.
void zeroed_step(Backlash& b, BacklashHistory& h, int16_t& zeroed, long double u) {
  h.changed_direction_point = 0;
  zeroed = 0;
  if (!tension_right(b)) {
    h.lasttime = u;
    h.lastlasttime = u * 2.0L;
    b.rightleft = 1;
  } else {
    h.lasttime = -u;
    h.lastlasttime = -u - u;
    b.rightleft = 0;
  }
}

// The stored position, read together with the request for a redraw.
long double preset_step(const Axis& a, long double u) {
  long double point;
  {
    HandlerHeldOff off;
    a.counter.changed = 1;
    point = a.encoder;
  }
  a.lash_preset = 0;
  a.history.changed_direction_point = point;
  if (!tension_right(a.backlash)) {
    a.history.lasttime = point + u;
    a.history.lastlasttime = point + 2 * u;
    a.backlash.rightleft = 1;
  } else {
    a.history.lasttime = point - u;
    a.history.lastlasttime = point - 2 * u;
    a.backlash.rightleft = 0;
  }
  return point;
}

void draw_debug_panel(long double dif, int far_enough, long double e, const Backlash& b,
                      const BacklashHistory& h) {
  pc::set_position(kDebugPanelTop - 1, 1);
  pc::out_textf("\ndif %Lg", dif);
  pc::out_textf("\nfar_enough %d", far_enough);
  pc::out_textf("\nbacklash_X.rightleft %d", b.rightleft);
  pc::out_flush();
  pc::out_textf("\nencoder %Lg", e);
  pc::out_textf("\nlasttime %Lg", h.lasttime);
  pc::out_textf("\nlastlasttime %Lg", h.lastlasttime);
  pc::out_flush();
  pc::out_textf("\nchanged_direction_point %Lg", h.changed_direction_point);
  pc::out_textf("\nbacklash_X.tension %d", b.tension);
  pc::out_textf("\nlastlastlasttime%Lg", h.lastlastlasttime);
  pc::out_flush();
}

// The value shown while the slack is taken up: what the axis showed when it
// passed the reversal point in the old direction of travel.
long double held_value(const Backlash& b, long double p, long double d) {
  // Example with p = 10, d = 3 and tension left: a rise to 10 showed 10 - 3 = 7, so 7 is held on
  // the way down. Following resumes at e = 7, which shows 7, so the value does not jump.
  if (b.rightleft == 0) return tension_right(b) ? p : p - d;
  return tension_right(b) ? p + d : p;
}

long double compensate(const Axis& a, long double d, long double e, bool panel) {
  Backlash& b = a.backlash;
  BacklashHistory& h = a.history;
  const long double u = a.unit;  // the handler only reads it

  if (b.direction_flipped == 1) direction_flipped_step(b, h, e, u);
  if (a.lash_zeroed == 1) {
    zeroed_step(b, h, a.lash_zeroed, u);
    // The history now leads to 0, so this call is judged at 0 instead of the position passed in.
    e = 0;
  }
  // A preset builds its own history and answers the stored position, so it leaves before the shift
  // below.
  if (a.lash_preset == 1) return preset_step(a, u);

  const long double p = h.changed_direction_point;
  const int16_t r = b.rightleft;
  // Back beyond the reversal point any distance will do; on the slack side it takes at least d.
  // With p = 10, d = 3 and rightleft 0, positions 11 and 7 qualify and 8 does not.
  const bool far_enough =
      (e > p && r == 0) || (e < p && r == 1) || (e != p && std::fabs(e - p) >= d);
  const long double dif = e == p ? 0.0L : std::fabs(e - p);
  if (panel && debug_panel == 1) draw_debug_panel(dif, far_enough ? 1 : 0, e, b, h);

  // Both directions come from the entries before this call, so they must be worked out before the
  // shift overwrites them.
  const bool rising = h.lasttime > h.lastlasttime;
  const bool falling = !rising && h.lastlasttime < h.lastlastlasttime;
  const long double last = h.lasttime;
  h.lastlastlasttime = h.lastlasttime;
  h.lastlasttime = h.lasttime;
  h.lasttime = e;

  if (e == last) return b.value;
  if (rising && e < last) {
    // A reversal inside the slack keeps the old point and side, so small movements to and fro do
    // not shift the point that distance is measured from.
    if (far_enough) {
      h.changed_direction_point = e;
      b.rightleft = 0;
    }
    return kHoldAnswer;
  }
  if (rising && e > last) {
    if (!far_enough) return held_value(b, p, d);
    return tension_right(b) ? e : e - d;
  }
  if (falling && e > last) {
    if (far_enough) {
      h.changed_direction_point = e;
      b.rightleft = 1;
    }
    return kHoldAnswer;
  }
  if (falling && e < last) {
    if (!far_enough) return held_value(b, p, d);
    return tension_right(b) ? e + d : e;
  }
  // Settled, and positions that compare with nothing (not a number).
  return b.value;
}

}  // namespace

long double compensate_backlash_X(long double distance, long double position) {
  return compensate(axis_by_number(1), distance, position, true);
}

long double compensate_backlash_Y(long double distance, long double position) {
  return compensate(axis_by_number(2), distance, position, false);
}

long double compensate_backlash_Z(long double distance, long double position) {
  return compensate(axis_by_number(3), distance, position, false);
}

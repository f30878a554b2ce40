/*
 * Tests a KeptState field by field and gives the first one out of its range, with the text of what
 * it may hold. One Checker is passed through the checks of the mode, the pattern and the three
 * axes. The calls run on to the end, but after a first fault the Checker ignores the later ones,
 * so the order of the calls decides which field is named.
 */
#include "readout/store/state_ranges.h"

#include <cmath>
#include <string>

#include "readout/state/functions_state.h"

namespace {

// The checks in the order of the file; the first that fails is told.
class Checker {
 public:
  void whole(const std::string& field, long value, long low, long high) {
    if (!fault_.field.empty() || (value >= low && value <= high)) return;
    if (low == high) {
      fault(field, std::to_string(low));
    } else {
      // Bounds 0 and 1 give "0 or 1"; 0 and 4 give "0 to 4".
      fault(field, std::to_string(low) + (high == low + 1 ? " or " : " to ") + std::to_string(high));
    }
  }
  void finite(const std::string& field, long double value) {
    if (fault_.field.empty() && !std::isfinite(value)) fault(field, "a finite number");
  }
  RangeFault result() const { return fault_; }

 private:
  // Overwrites without looking: the callers must first test that no fault is held, or the last one
  // would be told.
  void fault(const std::string& field, const std::string& allowed) { fault_ = {field, allowed}; }
  RangeFault fault_;
};

void check_pattern(Checker& c, const KeptState& s) {
  c.whole("pattern", s.pattern_kind, kNoPattern, kLastPattern);
  // A pattern's reals are only ever typed numbers; its holes count from 1.
  for (auto [field, value] : {std::pair{"circle.centre_x", s.circle.centre_x}, {"circle.centre_y", s.circle.centre_y},
                              {"circle.diameter", s.circle.diameter}, {"circle.start_angle", s.circle.start_angle},
                              {"circle.arc", s.circle.arc}, {"line.start_x", s.line.start_x},
                              {"line.start_y", s.line.start_y}, {"line.angle", s.line.angle},
                              {"line.spacing", s.line.spacing}})
    c.finite(field, value);
  if (s.pattern_kind == kCirclePattern) {
    c.whole("circle.holes", s.circle.holes, 1, 32767);
    // The upper bound comes from the file too. With 0 holes the range would be 1 to 0, but the
    // line above has then already recorded circle.holes, and that fault stands.
    c.whole("pattern.hole", s.hole, 1, s.circle.holes);
  }
  if (s.pattern_kind == kLinePattern) {
    c.whole("line.holes", s.line.holes, 1, 32767);
    c.whole("pattern.hole", s.hole, 1, s.line.holes);
  }
}

void check_axis(Checker& c, const AxisKept& k, char letter) {
  const std::string p(1, letter);
  c.finite(p + ".position", k.position);
  for (auto [field, value] : {std::pair{".phase", k.phase}, {".lastphase", k.lastphase}, {".lastlastphase", k.lastlastphase}})
    c.whole(p + field, value, 0, 3);
  c.finite(p + ".lash_value", k.lash_value);
  c.whole(p + ".lash_tension", k.lash_tension, 0, 1);
  c.whole(p + ".lash_rightleft", k.lash_rightleft, 0, 1);
  c.finite(p + ".lash_lasttime", k.lash_history.lasttime);
  c.finite(p + ".lash_lastlasttime", k.lash_history.lastlasttime);
  c.finite(p + ".lash_lastlastlasttime", k.lash_history.lastlastlasttime);
  c.finite(p + ".lash_turn", k.lash_history.changed_direction_point);
  // Zero and below stay allowed, as the setup screens take them.
  c.finite(p + ".unit", k.unit);
  c.whole(p + ".at_rest", k.at_rest, 0, 1);
}

}  // namespace

RangeFault state_range_fault(const KeptState& s) {
  Checker c;
  c.whole("mode", s.mode, 0, 4);
  for (int m = 0; m < 4; ++m)
    for (int a = 0; a < 3; ++a) {
      // m = 1 and a = 2 give "zero_b.z"; the closing 0 ends the string.
      const char key[] = {'z', 'e', 'r', 'o', '_', char('a' + m), '.', char('x' + a), 0};
      c.finite(key, s.mode_zero[m][a]);
    }
  // 0 passes as well, though the tools count from 1.
  c.whole("tool", s.active_tool, 0, kToolCount);
  check_pattern(c, s);
  for (int a = 0; a < 3; ++a) check_axis(c, s.axis[a], static_cast<char>('x' + a));
  return c.result();
}

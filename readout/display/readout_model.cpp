#include "readout/display/readout_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/readout_frame.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/state.h"
#include "readout/state/units.h"

namespace {

constexpr uint8_t kValueAttr = 0x0F;  // bright white on black, as the field

pc::ReadoutModel g_model;
char g_touch[sizeof g_model.touch];

// `text` into a field of the model, cut to it and padded with zeros, so
// that equal models compare equal byte for byte.
template <size_t N>
void set(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// A linear axis shows its base unit or, converting, the other; a rotary
// one degrees (when it has an angle at all).
const char* unit_of(const Axis& axis) {
  if (axis.rotary == 1) return axis.counts_360 == 0 ? "" : "\xF8";
  return unit_name(shown_unit(axis.number));
}

void add(char* text, const char* marker) {
  if (!*marker) return;
  if (*text) std::strcat(text, " ");
  std::strcat(text, marker);
}

// The letters the frame writes on the axis's row, in their order: "D" at
// column 12, "C" at 31, "B" over "R" at 33; then the active tool, whose
// offsets X and Z take.
void markers_of(const Axis& axis, char (&out)[sizeof(pc::ModelAxis::markers)]) {
  char text[sizeof out] = "";
  if (diameter_factor(axis.number) == 2) add(text, "D");
  if (axis.counter.unit_mode != 0) add(text, "C");
  add(text, axis.backlash.on == 1 ? "B" : axis.rotary != 0 ? "R" : "");
  if (referenced[axis.number - 1] == 1) add(text, "Ref");
  char tool[8] = "";
  if (active_tool > 0 && axis.number != 2 && axis.rotary != 1) std::snprintf(tool, sizeof tool, "T%d", active_tool);
  add(text, tool);
  set(out, text);
}

void errors_of(pc::ModelAxis& a, int32_t errors) {
  char text[32];
  std::snprintf(text, sizeof text, "E%s", error_count_text(errors).text);
  set(a.errors, text);
}

void publish() { pc::readout_model_set(g_model); }

}  // namespace

void model_frame() {
  std::memset(&g_model, 0, sizeof g_model);
  const char* title = mode_title(mode);
  char trimmed[sizeof g_model.title] = "";
  if (title) {
    while (*title == ' ') ++title;
    set(trimmed, title);
    for (size_t n = std::strlen(trimmed); n > 0 && trimmed[n - 1] == ' '; --n) trimmed[n - 1] = 0;
  }
  set(g_model.title, trimmed);
  set(g_model.touch, g_touch);
  for (int number = 1; number <= 3; ++number) {
    const Axis axis = axis_by_number(number);
    pc::ModelAxis& a = g_model.axes[number - 1];
    a.letter = axis.name;
    a.attr = kValueAttr;
    set(a.unit, unit_of(axis));
    markers_of(axis, a.markers);
    if (axis.counter.errors_shown == 1) errors_of(a, read_errors(number));
  }
  publish();
}

void model_value(int number, const char* text, int colour) {
  if (number < 1 || number > 3) return;
  pc::ModelAxis& a = g_model.axes[number - 1];
  char value[kValueWidth + 1];
  std::snprintf(value, sizeof value, "%s", text);
  set(a.value, value);
  a.attr = colour < 0 ? kValueAttr : static_cast<uint8_t>(colour & 15);
  publish();
}

void model_errors(int number, int32_t errors) {
  if (number < 1 || number > 3) return;
  errors_of(g_model.axes[number - 1], errors);
  publish();
}

void model_speed(int number, const char* text) {
  if (number < 1 || number > 3) return;
  char line[sizeof g_model.speed[0]];
  std::snprintf(line, sizeof line, "%c %s", g_model.axes[number - 1].letter, text);
  set(g_model.speed[number - 1], line);
  publish();
}

void model_holes(const char* text) {
  set(g_model.holes, text);
  publish();
}

void model_touch(const char* text) {
  set(g_touch, text);
  set(g_model.touch, text);
  publish();
}

void model_leave() { pc::readout_model_clear(); }

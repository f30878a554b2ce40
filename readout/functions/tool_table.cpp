/*
 * Shows the tools on a full-screen page, changes them by key and turns offsets into readings and
 * back. Each reading starts from basis(), a position with the selected set's zero taken off but no
 * tool, so any tool's offset can be tried on it without being active. Offsets stay in base units
 * and as radii; conversion and diameter factors are applied on the way to the operator and divided
 * out on the way back. tools_screen loops over keys, and each change to the table or to the active
 * tool goes through saved() before the rows are redrawn.
 */
#include "readout/functions/tool_table.h"

#include <cstdio>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/acquire/axis_ops.h"
#include "readout/display/text_at.h"
#include "readout/functions/diameter.h"
#include "readout/functions/entry.h"
#include "readout/functions/inch_mm.h"
#include "readout/display/setup_text.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"
#include "readout/state/units.h"
#include "readout/store/vantor_cfg.h"

namespace {

constexpr int kColumns = 40;
constexpr int kHeaderRow = 3;
constexpr int kFirstToolRow = 4;  // tool 0, then 1 to 16
constexpr int kEntryRow = 22;
constexpr int kMessageRow = 23;
constexpr int kOffsetWidth = 14;
constexpr int kXCol = 8;
constexpr int kZCol = 24;
constexpr int kTouchDecimals = 4;

// The axis's value before the tool and the conversion: the compensated
// position (the last one shown while backlash is on) less the selected
// set's reference.
long double basis(int axis) {
  const Axis a = axis_by_number(axis);
  long double v = a.backlash.on == 1 ? a.backlash.value : read_position(axis);
  // Modes 1 to 4 are the coordinate sets, kept from index 0; in any other mode the position stands
  // as it is.
  if (mode >= 1 && mode <= 4) v -= mode_zero[mode - 1][axis - 1];
  return v;
}

long double reading_factor(int axis) { return conversion_factor(axis) * diameter_factor(axis); }

// Answers a reference, so touch_off can write through it; every axis but 1 gets the Z offset.
long double& offset_of(Tool& tool, int axis) { return axis == 1 ? tool.x_offset : tool.z_offset; }

void draw_tool_row(int number, int chosen) {
  const int row = kFirstToolRow + number;
  if (number == chosen) {
    pc::text_background(pc::kLightGrey);
    pc::text_color(pc::kBlack);
  } else {
    pc::text_background(pc::kBlue);
    pc::text_color(pc::kYellow);
  }
  blank(row, 1, kColumns);
  pc::set_position(row, 2);
  // The star marks the active tool, while the colours mark the chosen one; the two can be on
  // different rows.
  pc::write_textf("%c%2d", number == active_tool ? '*' : ' ', number);
  if (number == 0) {
    write_at(row, kXCol, "no tool");
    return;
  }
  // An axis in diameter mode shows its offsets as diameters, as it reads;
  // they are kept as radii.
  write_at(row, kXCol, setup::fitted_fixed(tools[number].x_offset * diameter_factor(1), 4, kOffsetWidth).text);
  write_at(row, kZCol, setup::fitted_fixed(tools[number].z_offset * diameter_factor(3), 4, kOffsetWidth).text);
}

const char* offset_heading(int axis) { return diameter_factor(axis) == 2.0L ? "diameter" : "offset"; }

void draw_page(int chosen) {
  pc::text_background(pc::kBlue);
  pc::clear_window();
  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  blank(1, 1, kColumns);
  write_at(1, 18, "Tools");
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kLightGrey);
  pc::set_position(kHeaderRow, 1);
  pc::write_textf("  Tool X %s (%s)", offset_heading(1), unit_name(axis_base(1)));
  pc::set_position(kHeaderRow, kZCol);
  pc::write_textf("Z %s (%s)", offset_heading(3), unit_name(axis_base(3)));
  for (int number = 0; number <= kToolCount; ++number) draw_tool_row(number, chosen);
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kLightGrey);
  write_at(25, 1, " Enter use  s set  Del clear  Esc return");
  // The key names are written again in red over the line just drawn, so these columns must follow
  // its wording.
  pc::text_color(pc::kRed);
  write_at(25, 2, "Enter");
  write_at(25, 13, "s");
  write_at(25, 20, "Del");
  write_at(25, 31, "Esc");
}

void say(const char* text) {
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kWhite);
  blank(kMessageRow, 1, kColumns);
  write_at(kMessageRow, 2, text);
}

// The change stays in force for this run even when the file cannot be written; the message stands
// until the next key.
void saved() {
  if (!save_vantor_cfg()) say("Cannot write VANTOR.CFG");
}

// "s": the readings X and Z should show here now, each kept when the entry
// is empty; Esc leaves the tool as it was.
void touch_off(int number) {
  if (number == 0) {
    say("Tool 0 is no tool: choose 1 to 16");
    return;
  }
  // Both axes are worked on in a copy, so Esc at Z also drops the offset just found for X.
  Tool touched = tools[number];
  pc::text_background(pc::kBlue);
  pc::text_color(pc::kYellow);
  for (int axis : {1, 3}) {
    const Axis a = axis_by_number(axis);
    if (a.rotary == 1) continue;
    char label[24];
    std::snprintf(label, sizeof label, "%c%s reads", a.name, diameter_factor(axis) == 2.0L ? " (dia.)" : "");
    long double wanted = 0;
    // Taken with this tool's own offset, not the active tool's, so the value offered is what the
    // axis would show with this tool in use.
    const long double now = reading_with_offset(axis, offset_of(touched, axis));
    if (!edit_real_or_shown(kEntryRow, label, now, kTouchDecimals, wanted)) return;
    offset_of(touched, axis) = touch_off_offset(axis, wanted);
  }
  tools[number] = touched;
  // The tool just touched off is taken to be the one in the machine and becomes active.
  active_tool = static_cast<int16_t>(number);
  saved();
}

}  // namespace

// With a basis of 3, an offset of 1, no conversion and diameter mode on, this gives (3 - 1) * 2 =
// 4.
long double reading_with_offset(int axis, long double offset) {
  return (basis(axis) - offset) * conversion_factor(axis) * diameter_factor(axis);
}

// The inverse of reading_with_offset: with a basis of 3, a wanted diameter of 4 and a factor of 2,
// the offset is 3 - 4 / 2 = 1.
long double touch_off_offset(int axis, long double wanted) {
  return basis(axis) - wanted / reading_factor(axis);
}

void tools_screen() {
  // An active tool outside the table would leave no row highlighted, so the choice starts at tool
  // 0.
  int chosen = active_tool >= 0 && active_tool <= kToolCount ? active_tool : 0;
  draw_page(chosen);
  for (;;) {
    int key = pc::read_key();
    // A 0 only announces a second code, which is the key itself.
    if (key == 0) key = pc::read_key();
    pc::text_background(pc::kBlue);
    // The last message is cleared before the key is acted on, so one written by the action stays
    // readable.
    blank(kMessageRow, 1, kColumns);
    switch (key) {
      case pc::kKeyUp:
        chosen = chosen == 0 ? kToolCount : chosen - 1;
        break;
      case pc::kKeyDown:
        chosen = chosen == kToolCount ? 0 : chosen + 1;
        break;
      case pc::kKeyEnter:
        active_tool = static_cast<int16_t>(chosen);
        saved();
        break;
      case 's':
        touch_off(chosen);
        break;
      case pc::kKeyDel:
        if (chosen == 0) break;
        // The whole record is reset, its diameter included; if the tool was active, tool 0 takes
        // over so that no emptied tool stays in use.
        tools[chosen] = Tool{};
        if (active_tool == chosen) active_tool = 0;
        saved();
        break;
      case pc::kKeyEsc:
        return;
      default:
        // A key without a meaning here goes back to waiting and skips the redraw below.
        continue;
    }
    // All rows are redrawn because one key can move both the highlight and the star.
    for (int number = 0; number <= kToolCount; ++number) draw_tool_row(number, chosen);
  }
}

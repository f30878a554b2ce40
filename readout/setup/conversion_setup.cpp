// The box is a text window over the master mode page; positions below count
// from the body's top-left corner (screen row 5, column 10).
#include "readout/setup/conversion_setup.h"

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "readout/display/setup_text.h"
#include "readout/state/axes.h"
#include "readout/state/functions_state.h"

namespace {

using namespace setup;

constexpr int kNoKey = -1;

constexpr int kStatusCol = 16;
constexpr int kConversionRow = 5;
constexpr int kInchToMmRow = 7;
constexpr int kMmToInchRow = 9;
constexpr int kMessageRow = 11;
constexpr int kMessageCol = 4;

void draw_box() {
  pc::set_window(5, 10, 20, 30);  // shadow
  pc::text_background(pc::kBlack);
  pc::clear_window();
  pc::set_window(5, 10, 19, 29);  // body
  pc::text_background(pc::kLightGrey);
  pc::clear_window();
  pc::text_background(pc::kBrown);
  pc::text_color(pc::kWhite);
  blank(1, 1, 20);
  write_at(1, 1, "  Conversion setup");
  pc::text_background(pc::kLightGrey);
  pc::text_color(pc::kBlack);
  write_at(kConversionRow, 1, "   Conversion");
  write_at(kInchToMmRow, 1, "   inch TO mm");
  write_at(kMmToInchRow, 1, "   mm TO inch");
  pc::text_color(pc::kRed);
  write_at(kConversionRow, 4, "C");
  write_at(kInchToMmRow, 4, "i");
  write_at(kMmToInchRow, 4, "m");
  pc::text_color(pc::kBlack);
  write_at(15, 1, "                Esc");
  pc::text_color(pc::kYellow);
}

void write_status(int16_t unit_mode) {
  const char* conversion = nullptr;
  const char* inch_to_mm = nullptr;
  const char* mm_to_inch = nullptr;
  switch (unit_mode) {
    case 0: conversion = "Off"; inch_to_mm = "Off"; mm_to_inch = "Off"; break;
    case 1: conversion = "On "; inch_to_mm = "On "; mm_to_inch = "Off"; break;
    case 2: conversion = "On "; inch_to_mm = "Off"; mm_to_inch = "On "; break;
    default: return;  // only a hand-edited settings file holds another value
  }
  write_at(kConversionRow, kStatusCol, conversion);
  write_at(kInchToMmRow, kStatusCol, inch_to_mm);
  write_at(kMmToInchRow, kStatusCol, mm_to_inch);
}

// Refuses a direction while conversion is off. Answers the key that cleared
// the message: the box handles it as its next key.
int turn_conversion_on_first() {
  write_at(kMessageRow, kMessageCol, "Turn Conversion\n      on first.");
  const int key = pc::read_key();
  write_at(kMessageRow, kMessageCol, "               \n               ");
  return key;
}

// What `c` switches on: inch TO mm, except on an axis that counts in
// millimetres, whose conversion can only be mm TO inch (inch TO mm would
// multiply millimetres by 25.4, a number no unit names).
int16_t conversion_on(int axis) { return axis_base(axis) == kBaseMm ? 2 : 1; }

}  // namespace

void conversion_setup(char axis) {
  const int number = axis_by_letter(axis).number;
  int16_t& unit_mode = axis_by_letter(axis).counter.unit_mode;
  draw_box();
  int pending = kNoKey;
  int key = kNoKey;
  for (;;) {
    write_status(unit_mode);
    if (key == pc::kKeyEsc) break;
    if (pending != kNoKey) {
      key = pending;
      pending = kNoKey;
    } else {
      key = pc::read_key();
    }
    switch (key) {
      case 'c':
        unit_mode = unit_mode == 0 ? conversion_on(number) : 0;
        break;
      case 'i':
        if (unit_mode == 0) pending = turn_conversion_on_first();
        if (unit_mode == 2) unit_mode = 1;
        break;
      case 'm':
        if (unit_mode == 0) pending = turn_conversion_on_first();
        if (unit_mode == 1) unit_mode = 2;
        break;
      default:
        break;
    }
  }
  pc::set_window(1, 1, 25, 40);
  pc::text_color(pc::kLightGrey);
}

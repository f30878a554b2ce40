#include "readout/functions/pattern_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/screen/screen.h"
#include "readout/display/editor.h"
#include "readout/display/text_at.h"

namespace {

// The box, in screen coordinates, as the setup screens place theirs.
constexpr int kBoxTop = 5, kBoxLeft = 5, kBoxBottom = 20, kBoxRight = 35;
constexpr int kBoxWidth = kBoxRight - kBoxLeft + 1;

constexpr int kFirstFieldRow = 3;
constexpr int kPointerCol = 1;
constexpr int kLabelCol = 3;
constexpr int kFieldCol = 18;
constexpr int kFieldWidth = 13;
constexpr int kShownCol = 19;
constexpr int kShownWidth = kBoxWidth - kShownCol + 1;
// The editor blanks 43 cells from its prompt, which runs on into the row
// below the entry row: the message stands one further down.
constexpr int kEntryRow = 12;
constexpr int kEntryCol = 20;
constexpr int kMessageRow = 14;
constexpr int kHintRow = 16;

// A field's value in general form, with as many digits as fit.
void write_value(int row, const FormField& field) {
  char text[48] = "";
  if (field.integer != nullptr) {
    std::snprintf(text, sizeof text, "%d", *field.integer);
  } else {
    for (int digits = 12; digits >= 1; --digits) {
      if (std::snprintf(text, sizeof text, "%.*Lg", digits, *field.real) <= kShownWidth) break;
    }
  }
  pc::text_color(pc::kYellow);
  blank(row, kFieldCol, kFieldWidth);
  write_at(row, kShownCol, text);
}

void write_pointer(int count, int current) {
  pc::text_color(pc::kRed);
  for (int i = 0; i < count; ++i) write_at(kFirstFieldRow + i, kPointerCol, i == current ? "\x10" : " ");
}

void write_message(const char* message) {
  pc::text_color(pc::kRed);
  blank(kMessageRow, 1, kBoxWidth);
  if (message != nullptr) {
    const int width = static_cast<int>(std::strlen(message));
    write_at(kMessageRow, width < kBoxWidth ? (kBoxWidth - width) / 2 + 1 : 1, message);
  }
}

void draw_form(const char* title, const FormField* fields, int count) {
  blank(25, 1, 38);
  pc::clear_window();
  pc::set_window(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight);
  pc::text_background(pc::kLightGrey);
  pc::clear_window();

  pc::text_color(pc::kWhite);
  pc::text_background(pc::kBlue);
  blank(1, 1, kBoxWidth);
  write_at(1, (kBoxWidth - static_cast<int>(std::strlen(title))) / 2 + 1, title);

  pc::text_background(pc::kLightGrey);
  for (int i = 0; i < count; ++i) {
    pc::text_color(pc::kBlack);
    write_at(kFirstFieldRow + i, kLabelCol, fields[i].label);
    write_value(kFirstFieldRow + i, fields[i]);
  }
  pc::text_color(pc::kBlack);
  write_at(kHintRow, 1, " Enter: next field         Esc");
}

// One entry for the field; answers false for Esc. `value` is the entry,
// or the field's shown value when nothing was typed. A count is read as a
// real too, so that "2.5" or "65537" comes to the check as typed instead of
// cut to 2 or wrapped to 1 in 16 bits.
bool enter_field(const FormField& field, long double& value) {
  char prompt[32];
  std::snprintf(prompt, sizeof prompt, "%s ", field.label);
  pc::text_color(pc::kBlack);
  const long double shown = field.integer != nullptr ? *field.integer : *field.real;
  value = edit_real_or(kEntryRow, kEntryCol, prompt, shown);
  return value != kEditRealCancel;
}

// A count takes whole numbers only, whatever its own check says of the rest.
const char* refusal_of(const FormField& field, int index, long double value, FieldCheck check) {
  if (field.integer != nullptr && value != std::trunc(value)) {
    static char whole[48];
    std::snprintf(whole, sizeof whole, "%s: a whole number", field.label);
    return whole;
  }
  return check(index, value);
}

}  // namespace

bool run_form(const char* title, const FormField* fields, int count, FieldCheck check) {
  draw_form(title, fields, count);
  for (int index = 0; index < count;) {
    write_pointer(count, index);
    long double value = 0;
    if (!enter_field(fields[index], value)) return false;
    const char* refusal = refusal_of(fields[index], index, value, check);
    write_message(refusal);
    if (refusal != nullptr) continue;
    if (fields[index].integer != nullptr) {
      *fields[index].integer = static_cast<int16_t>(std::clamp(value, -32768.0L, 32767.0L));
    } else {
      *fields[index].real = value;
    }
    write_value(kFirstFieldRow + index, fields[index]);
    ++index;
  }
  return true;
}

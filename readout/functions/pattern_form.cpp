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

// A field's value in general form, with as many digits as fit; "-" for
// one that follows from values that give none.
void write_value(int row, const FormField& field, bool follows = false) {
  char text[48] = "-";
  if (field.integer != nullptr) {
    std::snprintf(text, sizeof text, "%d", *field.integer);
  } else if (!std::isnan(*field.real)) {
    for (int digits = 12; digits >= 1; --digits) {
      if (std::snprintf(text, sizeof text, "%.*Lg", digits, *field.real) <= kShownWidth) break;
    }
  }
  pc::text_color(follows ? pc::kDarkGrey : pc::kYellow);
  blank(row, kFieldCol, kFieldWidth);
  write_at(row, kShownCol, text);
}

// The field of the choice that follows from the others, or -1.
int shown_field(const FormChoice* choice) {
  if (choice == nullptr) return -1;
  return *choice->second_typed == 1 ? choice->first : choice->second;
}

// Every label and value, the one that follows in dark grey.
void write_fields(const FormField* fields, int count, const FormChoice* choice) {
  for (int i = 0; i < count; ++i) {
    const bool follows = i == shown_field(choice);
    pc::text_color(follows ? pc::kDarkGrey : pc::kBlack);
    write_at(kFirstFieldRow + i, kLabelCol, fields[i].label);
    write_value(kFirstFieldRow + i, fields[i], follows);
  }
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

void draw_form(const char* title, const FormField* fields, int count, const FormChoice* choice) {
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
  write_fields(fields, count, choice);
  pc::text_color(pc::kBlack);
  if (choice != nullptr) write_at(kHintRow - 1, 1, choice->hint);
  write_at(kHintRow, 1, " Enter: next field         Esc");
}

// One entry for the field; answers false for Esc. `value` is the entry,
// or the field's shown value when nothing was typed. A count is read as a
// real, so that its check sees what was typed. With `tab`, Tab ends the
// entry too and sets `tabbed`.
bool enter_field(const FormField& field, bool tab, long double& value, bool& tabbed) {
  char prompt[32];
  std::snprintf(prompt, sizeof prompt, "%s ", field.label);
  pc::text_color(pc::kBlack);
  const long double shown = field.integer != nullptr ? *field.integer : *field.real;
  tabbed = false;
  value = tab ? edit_real_or_tab(kEntryRow, kEntryCol, prompt, shown, tabbed)
              : edit_real_or(kEntryRow, kEntryCol, prompt, shown);
  return value != kEditRealCancel;
}

// Tab: the other field of the choice is typed from now on. When the field
// being typed is the one that now follows, the entry goes back to the
// first typed field of the two (every check needs only the fields before
// it, so each one typed is checked again on the way).
int switch_choice(const FormChoice& choice, int index) {
  *choice.second_typed = *choice.second_typed == 1 ? 0 : 1;
  choice.derive();
  if (index != shown_field(&choice)) return index;
  return *choice.second_typed == 1 ? choice.first + 1 : choice.first;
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

bool run_form(const char* title, const FormField* fields, int count, FieldCheck check,
              const FormChoice* choice) {
  if (choice != nullptr) choice->derive();
  draw_form(title, fields, count, choice);
  for (int index = 0; index < count;) {
    if (index == shown_field(choice)) {
      ++index;
      continue;
    }
    write_pointer(count, index);
    long double value = 0;
    bool tabbed = false;
    if (!enter_field(fields[index], choice != nullptr, value, tabbed)) return false;
    if (tabbed) {
      index = switch_choice(*choice, index);
      write_message(nullptr);
      write_fields(fields, count, choice);
      continue;
    }
    const char* refusal = refusal_of(fields[index], index, value, check);
    write_message(refusal);
    if (refusal != nullptr) continue;
    if (fields[index].integer != nullptr) {
      *fields[index].integer = static_cast<int16_t>(std::clamp(value, -32768.0L, 32767.0L));
    } else {
      *fields[index].real = value;
    }
    if (choice != nullptr) {
      choice->derive();
      write_fields(fields, count, choice);
    } else {
      write_value(kFirstFieldRow + index, fields[index]);
    }
    ++index;
  }
  return true;
}

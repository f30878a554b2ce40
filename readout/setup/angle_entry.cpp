// Angle entry: whole numbers separated by commas, read as degrees, minutes
// and seconds.
#include "readout/setup/angle_entry.h"

#include <cstdlib>
#include <cstring>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace {

// Typed text has no minus sign, so no entered angle can equal this value.
constexpr long double kCancel = -99999;
constexpr int kMaxEntry = 10;
constexpr int kFieldChars = 12;
// 1/3600 to 13 significant digits, held as the nearest double.
constexpr long double kSecondsFactor = (long double)0.0002777777778;

bool is_entry_char(int key) { return (key >= '0' && key <= '9') || key == ','; }

// A degrees or minutes field: whole number, false when it does not fit
// the 16-bit field.
bool read_whole_field(const char* field, int16_t& value) {
  // Leading blanks are skipped and an all-blank field reads as 0, so ",30" means 0 degrees 30
  // minutes. A number too large for long comes back as its maximum and is refused below.
  long number = std::strtol(field, nullptr, 10);
  if (number > 32767) return false;
  value = static_cast<int16_t>(number);
  return true;
}

}  // namespace

long double parse_angle(const char* text) {
  char field[kFieldChars + 1];
  std::memset(field, ' ', kFieldChars);
  field[kFieldChars] = '\0';
  int used = 0;
  int fields_ended = 0;
  int16_t degrees = 0, minutes = 0;
  long double last = 0;
  bool fits = true;
  for (const char* p = text;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      if (used < kFieldChars) field[used++] = c;
    } else if (c == ',') {
      ++fields_ended;
      // The read stands before && so that it always runs, while an earlier misfit still keeps fits
      // false.
      if (fields_ended == 1) fits = read_whole_field(field, degrees) && fits;
      if (fields_ended == 2) fits = read_whole_field(field, minutes) && fits;
      std::memset(field, ' ', kFieldChars);
      used = 0;
    } else if (c == '\0') {
      // The last field ends at the terminator, not at a comma, and has no 16-bit limit. The comma
      // count below decides whether it holds degrees, minutes or seconds.
      last = std::strtold(field, nullptr);
      break;
    } else {
      pc::write_text("Bad input.  Shame on you!");
      break;
    }
  }
  int commas = 0;
  for (const char* p = text; *p != '\0'; ++p) commas += (*p == ',');
  if (!fits) return kCancel;
  const long double sixty = 60;
  switch (commas) {
    case 0: return last;
    case 1: return ((sixty * last) * kSecondsFactor) + degrees;
    // For "10,30,36", 36 seconds give about 0.01 and 30 minutes about 0.5, so the answer is about
    // 10.51.
    case 2: return ((last * kSecondsFactor) + ((sixty * minutes) * kSecondsFactor)) + degrees;
    default: return kCancel;
  }
}

long double angle_entry(const char* prompt, int16_t prompt_row, int16_t prompt_col,
                        int16_t entry_row, int16_t entry_col) {
  pc::set_position(prompt_row, prompt_col);
  pc::write_text(prompt);
  char text[kMaxEntry + 2] = {};
  int length = 0;
  int col = entry_col;
  // The eleventh character ends the entry without Enter. Enter on an empty entry answers 0.
  while (length <= kMaxEntry) {
    pc::set_position(entry_row, col);
    int key = pc::read_key();
    if (is_entry_char(key)) {
      text[length++] = static_cast<char>(key);
      const char echo[2] = {static_cast<char>(key), '\0'};
      pc::write_text(echo);
      ++col;
    } else if (key == pc::kKeyBackspace) {
      if (length > 0) {
        --col;
        pc::set_position(entry_row, col);
        pc::write_text(" ");
        // The terminator must move back too, because parse_angle reads up to it: "125" and one
        // Backspace leave "12".
        text[--length] = '\0';
      }
    } else if (key == pc::kKeyEsc) {
      return kCancel;
    } else if (key == pc::kKeyEnter) {
      break;
    }
  }
  text[kMaxEntry] = '\0';  // an 11th character is echoed but not kept
  return parse_angle(text);
}

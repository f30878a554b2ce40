#include "readout/display/editor.h"

#include <charconv>
#include <cstring>

#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"

namespace {

constexpr int kMaxTyped = 16;     // the 16th character ends the entry
constexpr int kMaxCounted = 15;   // and only the first 15 count
constexpr int kBlankCells = 43;   // prompt and field

struct Entry {
  char* buffer;
  int last;  // index of the last character typed, -1 when empty
  int column;
};

void blank_line(int16_t row, int16_t prompt_col) {
  static const char kBlanks[kBlankCells + 1] =
      "                                           ";
  pc::set_position(row, prompt_col);
  pc::out_text(kBlanks);
}

bool accepted_character(int key) {
  return (key >= '0' && key <= '9') || key == '.' || key == '-';
}

constexpr int kKeyTab = 9;

enum class EntryEnd { taken, cancelled, tabbed };

// Runs the entry into `buffer` (at least kMaxTyped + 1 characters). Esc
// cancels; `end_key` (-1: none) ends it as Esc does, the line blanked and
// nothing taken; on Enter or the 16th character the text is ended after at
// most 15 characters.
EntryEnd run_entry_until(int16_t row, int16_t col, const char* prompt, char* buffer, int end_key) {
  const int16_t prompt_col = static_cast<int16_t>(col - static_cast<int>(std::strlen(prompt)));
  pc::show_cursor();
  pc::set_position(row, prompt_col);
  pc::out_text(prompt);
  Entry entry{buffer, -1, col};
  for (;;) {
    if (entry.last + 1 >= kMaxTyped) break;
    pc::set_position(row, entry.column);
    const int key = pc::read_key();
    if (accepted_character(key)) {
      entry.buffer[++entry.last] = static_cast<char>(key);
      const char typed[2] = {static_cast<char>(key), 0};
      pc::out_text(typed);
      ++entry.column;
    } else if (key == pc::kKeyBackspace) {
      // Nothing to remove in an empty field: it stays where it starts.
      if (entry.last < 0) continue;
      --entry.column;
      pc::set_position(row, entry.column);
      pc::out_text(" ");
      --entry.last;
    } else if (key == pc::kKeyEsc || key == end_key) {
      blank_line(row, prompt_col);
      pc::hide_cursor();
      return key == pc::kKeyEsc ? EntryEnd::cancelled : EntryEnd::tabbed;
    } else if (key == pc::kKeyEnter) {
      break;
    }
    // Anything else, the 0 of an extended key included, is ignored.
  }
  blank_line(row, prompt_col);
  const int length = entry.last + 1 < kMaxCounted ? entry.last + 1 : kMaxCounted;
  entry.buffer[length] = 0;
  pc::hide_cursor();
  return EntryEnd::taken;
}

// Answers false for Esc.
bool run_entry(int16_t row, int16_t col, const char* prompt, char* buffer) {
  return run_entry_until(row, col, prompt, buffer, -1) == EntryEnd::taken;
}

}  // namespace

long double text_to_real(const char* text) {
  long double value = 0;
  const char* end = text + std::strlen(text);
  const auto result = std::from_chars(text, end, value, std::chars_format::fixed);
  return result.ec == std::errc() ? value : 0;
}

int16_t text_to_integer(const char* text) {
  const bool negative = *text == '-';
  if (negative) ++text;
  // At most 15 digits reach here, but wrap rather than overflow whatever comes.
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint64_t>(*text - '0');
  if (negative) value = 0 - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

long double edit_real(int16_t row, int16_t col, const char* prompt) {
  char buffer[42];
  if (!run_entry(row, col, prompt, buffer)) return kEditRealCancel;
  return text_to_real(buffer);
}

int16_t edit_integer(int16_t row, int16_t col, const char* prompt) {
  char buffer[32];
  if (!run_entry(row, col, prompt, buffer)) return kEditIntegerCancel;
  return text_to_integer(buffer);
}

long double edit_real_or(int16_t row, int16_t col, const char* prompt, long double shown) {
  char buffer[42];
  if (!run_entry(row, col, prompt, buffer)) return kEditRealCancel;
  return buffer[0] == 0 ? shown : text_to_real(buffer);
}

int16_t edit_integer_or(int16_t row, int16_t col, const char* prompt, int16_t shown) {
  char buffer[32];
  if (!run_entry(row, col, prompt, buffer)) return kEditIntegerCancel;
  return buffer[0] == 0 ? shown : text_to_integer(buffer);
}

long double edit_real_or_tab(int16_t row, int16_t col, const char* prompt, long double shown, bool& tabbed) {
  char buffer[42];
  const EntryEnd end = run_entry_until(row, col, prompt, buffer, kKeyTab);
  tabbed = end == EntryEnd::tabbed;
  if (end == EntryEnd::cancelled) return kEditRealCancel;
  return end == EntryEnd::tabbed || buffer[0] == 0 ? shown : text_to_real(buffer);
}

#include "readout/store/encode_cfg.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/os/files.h"
#include "readout/state/state.h"

namespace {

// One line of the file: exactly one of the three items is set.
struct SettingsLine {
  int16_t* i16;
  int32_t* i32;
  long double* real;
};

constexpr SettingsLine I16(int16_t& item) { return {&item, nullptr, nullptr}; }
constexpr SettingsLine I32(int32_t& item) { return {nullptr, &item, nullptr}; }
constexpr SettingsLine Real(long double& item) { return {nullptr, nullptr, &item}; }

const SettingsLine kLines[] = {
    I16(lpt_base),            I16(time_display),
    Real(unit_X),             Real(unit_Y),             Real(unit_Z),
    Real(backlash_X.distance), Real(backlash_Y.distance), Real(backlash_Z.distance),
    I16(backlash_X.on),       I16(backlash_Y.on),       I16(backlash_Z.on),
    I16(backlash_X.tension),  I16(backlash_Y.tension),  I16(backlash_Z.tension),
    I16(counter_X.errors_shown), I16(counter_Y.errors_shown), I16(counter_Z.errors_shown),
    I16(counter_X.decimals),  I16(counter_Y.decimals),  I16(counter_Z.decimals),
    I16(counter_X.direction), I16(counter_Y.direction), I16(counter_Z.direction),
    I16(counter_X.unit_mode), I16(counter_Y.unit_mode), I16(counter_Z.unit_mode),
    I16(lpt_base),            I16(lpt_status_addr),     I16(lpt_control_addr),
    I16(irq_vector),          I16(irq_mask),
    I16(rotary_X),            I16(rotary_Y),            I16(rotary_Z),
    I16(angle_format_X),      I16(angle_format_Y),      I16(angle_format_Z),
    I32(counts_360_X),        I32(counts_360_Y),        I32(counts_360_Z),
    I16(show_revs_X),         I16(show_revs_Y),         I16(show_revs_Z),
    I16(irq_on),              I16(time_display),
};
static_assert(sizeof(kLines) / sizeof(kLines[0]) == 45);

// A real's text longer than this is not taken as a number (a settings file
// never holds one; it keeps a hostile file from costing memory).
constexpr size_t kMaxRealText = 4096;

// Reads values one after another from the open file: white space is skipped
// before each, and a value ends at the first character that cannot continue
// it (left in the file for the next value).
class ValueReader {
 public:
  explicit ValueReader(std::FILE* file) : file_(file) {}

  enum Result { ok, end_of_file, not_a_number, out_of_range };

  Result read_integer(int32_t limit, int32_t& value) {
    if (!skip_space()) return end_of_file;
    if (poisoned_) return not_a_number;
    bool negative = take_sign();
    int64_t magnitude = 0;
    bool digits = false;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
      take();
      digits = true;
      // Saturates: any run of digits past the limit is simply out of range.
      if (magnitude <= limit) magnitude = magnitude * 10 + (c - '0');
    }
    if (!digits) return not_a_number;
    if (magnitude > limit) {
      value = negative ? -limit : limit;
      return out_of_range;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return ok;
  }

  Result read_real(long double& value) {
    if (!skip_space()) return end_of_file;
    if (poisoned_) return not_a_number;
    std::string text;
    if (peek() == '-' || peek() == '+') text += static_cast<char>(take());
    size_t mantissa_digits = take_digits(text);
    if (peek() == '.') {
      text += static_cast<char>(take());
      mantissa_digits += take_digits(text);
    }
    if (mantissa_digits == 0) {
      poisoned_ = true;  // a sign or point that began no number
      return not_a_number;
    }
    if (peek() == 'e' || peek() == 'E') {
      std::string exponent(1, static_cast<char>(take()));
      if (peek() == '-' || peek() == '+') exponent += static_cast<char>(take());
      if (take_digits(exponent) > 0) {
        text += exponent;
      } else {
        // "1e" or "1e+" followed by something else: the number is what came
        // before the e, and the e can begin no further number.
        poisoned_ = true;
      }
    }
    if (text.size() > kMaxRealText) return not_a_number;
    const char* first = text.c_str();
    if (*first == '+') ++first;
    long double parsed = 0;
    auto result = std::from_chars(first, text.c_str() + text.size(), parsed);
    if (result.ec == std::errc::result_out_of_range) return out_of_range;
    if (result.ec != std::errc()) return not_a_number;
    value = parsed;
    return ok;
  }

  // A read error before the first value: the file cannot be read at all (a
  // directory, for instance).
  bool unreadable() {
    int c = std::getc(file_);
    if (c == EOF) return std::ferror(file_) != 0;
    std::ungetc(c, file_);
    return false;
  }

 private:
  int peek() {
    int c = std::getc(file_);
    if (c != EOF) std::ungetc(c, file_);
    return c;
  }
  int take() { return std::getc(file_); }

  bool take_sign() {
    int c = peek();
    if (c != '-' && c != '+') return false;
    take();
    return c == '-';
  }

  size_t take_digits(std::string& text) {
    size_t count = 0;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek()) {
      take();
      if (text.size() <= kMaxRealText) text += static_cast<char>(c);
      ++count;
    }
    return count;
  }

  bool skip_space() {
    for (int c = peek(); c != EOF; c = peek()) {
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f')
        return true;
      take();
    }
    return false;
  }

  std::FILE* file_;
  bool poisoned_ = false;
};

// Reads one line's value into its item; false ends the reading.
bool read_line(ValueReader& reader, const SettingsLine& line) {
  if (line.real) {
    long double value = 0;
    ValueReader::Result result = reader.read_real(value);
    if (result != ValueReader::ok) return false;  // the item keeps its value
    *line.real = value;
    return true;
  }
  int32_t limit = line.i16 ? 32767 : 2147483647;
  int32_t value = 0;
  ValueReader::Result result = reader.read_integer(limit, value);
  if (result == ValueReader::end_of_file) return false;
  if (result == ValueReader::not_a_number) value = 0;
  if (line.i16)
    *line.i16 = static_cast<int16_t>(value);
  else
    *line.i32 = value;
  return result == ValueReader::ok;
}

bool write_line(std::FILE* file, const SettingsLine& line, bool last) {
  char text[64];
  char* end = text;
  if (line.real) {
    // General notation, 14 significant digits, as printf's %.14Lg writes it
    // in the C locale (whatever locale the terminal asked for).
    auto result = std::to_chars(text, text + sizeof text - 1, *line.real,
                                std::chars_format::general, 14);
    if (result.ec != std::errc()) return false;
    end = result.ptr;
  } else {
    long value = line.i16 ? *line.i16 : *line.i32;
    end = text + std::snprintf(text, sizeof text - 2, "%ld", value);
  }
  if (!last) {
    *end++ = '\r';
    *end++ = '\n';
  }
  size_t length = static_cast<size_t>(end - text);
  return std::fwrite(text, 1, length, file) == length;
}

}  // namespace

int read_encode_cfg() {
  // What a save killed half way left beside the file.
  pc::remove_stale_replacements(kEncodeCfgName);
  std::FILE* file = pc::open_read(kEncodeCfgName);
  int error = errno;
  ValueReader reader(file);
  if (file && reader.unreadable()) {
    error = errno;
    std::fclose(file);
    file = nullptr;
  }
  if (!file) return error != 0 ? error : ENOENT;
  for (const SettingsLine& line : kLines)
    if (!read_line(reader, line)) break;
  std::fclose(file);
  return 0;
}

int write_encode_cfg() {
  pc::SafeReplace replace(kEncodeCfgName);
  bool written = replace.file() != nullptr;
  size_t count = sizeof(kLines) / sizeof(kLines[0]);
  for (size_t i = 0; written && i < count; ++i)
    written = write_line(replace.file(), kLines[i], i + 1 == count);
  if (written) written = replace.commit();
  if (written) return 0;
  return replace.error() != 0 ? replace.error() : EIO;
}

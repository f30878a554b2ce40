#include "readout/store/vantor_cfg.h"

#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <iterator>
#include <system_error>
#include <vector>

#include "platform/os/file_reason.h"
#include "platform/os/files.h"
#include "readout/state/functions_state.h"
#include "readout/state/lines_state.h"
#include "readout/state/state.h"
#include "readout/state/wiring.h"

namespace {

constexpr const char* kHeader =
    "# vantor: settings beyond encode.cfg, one \"key = value\" a line.\n"
    "# Keys this version does not know are kept as they are.\n";

// A line longer than this is no setting (it keeps a damaged file from
// costing memory); so many unknown lines are kept and no more.
constexpr size_t kLongestLine = 1024;
constexpr size_t kMostKept = 256;

// Lines of unknown keys, and lines not understood, as read (trimmed):
// written back after the known ones, so that nothing in the file is lost.
std::vector<std::string> kept_lines;

enum class Kind { base_unit, flag, tool_number, real, lines, micros, line, length };

struct Setting {
  std::string key;
  Kind kind;
  int16_t* i16;
  long double* real;
  // Written only when it differs from its default (0, none, not given), so
  // that a file of a readout without them stays as it was.
  bool optional = false;
  AxisLines* lines = nullptr;
};

// The lines keys as read, for the one notice when they cannot be used.
struct LinesRead {
  std::string text[3];          // each axis's line, empty when the file has none
  std::string refused;          // the first refused line, and why
  const char* reason = nullptr;
};
LinesRead lines_read;

// The known keys in the order they are written.
const std::vector<Setting>& settings() {
  static const std::vector<Setting> table = [] {
    std::vector<Setting> t;
    const char* axes[] = {"x", "y", "z"};
    for (int a = 1; a <= 3; ++a)
      t.push_back({std::string("base_unit_") + axes[a - 1], Kind::base_unit, &base_unit_of(a), nullptr});
    for (int a = 1; a <= 3; ++a)
      t.push_back({std::string("diameter_") + axes[a - 1], Kind::flag, &diameter_of(a), nullptr});
    t.push_back({"speed_lines", Kind::flag, &speed_lines, nullptr});
    for (int a = 0; a < 3; ++a)
      t.push_back({std::string("lines_") + axes[a], Kind::lines, nullptr, nullptr, false, &axis_lines[a]});
    t.push_back({"active_tool", Kind::tool_number, &active_tool, nullptr});
    t.push_back({"filter_us", Kind::micros, &filter_us, nullptr});
    for (int n = 1; n <= kToolCount; ++n) {
      t.push_back({"tool_" + std::to_string(n) + "_x", Kind::real, nullptr, &tools[n].x_offset});
      t.push_back({"tool_" + std::to_string(n) + "_z", Kind::real, nullptr, &tools[n].z_offset});
    }
    for (int n = 1; n <= kToolCount; ++n)
      t.push_back({"tool_" + std::to_string(n) + "_diameter", Kind::length, nullptr, &tools[n].diameter, true});
    for (int a = 0; a < 3; ++a)
      t.push_back({std::string("ref_") + axes[a], Kind::line, &ref_line[a], nullptr, true});
    t.push_back({"probe", Kind::line, &probe_line, nullptr, true});
    for (int a = 0; a < 3; ++a)
      t.push_back({std::string("ref_position_") + axes[a], Kind::real, nullptr, &ref_position[a], true});
    t.push_back({"probe_tip", Kind::length, nullptr, &probe_tip, true});
    return t;
  }();
  return table;
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A key is a name: letters, digits, "_", "." and "-".
bool is_key(const std::string& key) {
  if (key.empty()) return false;
  for (unsigned char c : key)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

// D0-D5 carry the encoders: named for a reference or the probe they are
// held as kEncoderLine0 + bit until the check refuses them.
constexpr int16_t kEncoderLine0 = 100;
int encoder_line(const std::string& value) {
  if (value.size() != 2 || (value[0] != 'D' && value[0] != 'd') || value[1] < '0' || value[1] > '5') return -1;
  return value[1] - '0';
}

// "A,B": two bits 0-7 that differ. A refused value is noted with its reason
// (told apart from a line not understood): the assignment is all or none.
bool take_lines(const Setting& s, const std::string& line, const std::string& value) {
  const int axis = static_cast<int>(s.lines - axis_lines);
  lines_read.text[axis] = line;
  int bits[2] = {-1, -1};
  const size_t comma = value.find(',');
  const char* reason = nullptr;
  for (int i = 0; i < 2 && comma != std::string::npos; ++i) {
    const std::string part = trimmed(i == 0 ? value.substr(0, comma) : value.substr(comma + 1));
    const auto r = std::from_chars(part.data(), part.data() + part.size(), bits[i]);
    if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size()) reason = "not two numbers";
  }
  if (comma == std::string::npos) reason = "not two numbers";
  if (!reason) reason = lines_problem(bits[0], bits[1]);
  if (reason) {
    if (!lines_read.reason) {
      lines_read.refused = line;
      lines_read.reason = reason;
    }
    return true;
  }
  *s.lines = {static_cast<int16_t>(bits[0]), static_cast<int16_t>(bits[1])};
  return true;
}

bool take_value(const Setting& s, const std::string& value) {
  switch (s.kind) {
    case Kind::lines: return false;  // take_lines
    case Kind::base_unit:
      if (value == "in") *s.i16 = kBaseInch;
      else if (value == "mm") *s.i16 = kBaseMm;
      else return false;
      return true;
    case Kind::flag:
      if (value != "0" && value != "1") return false;
      *s.i16 = static_cast<int16_t>(value[0] - '0');
      return true;
    case Kind::tool_number:
    case Kind::micros: {
      int number = -1;
      const auto r = std::from_chars(value.data(), value.data() + value.size(), number);
      if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return false;
      const int most = s.kind == Kind::micros ? kMaxFilterUs : kToolCount;
      if (number < 0 || number > most) return false;
      *s.i16 = static_cast<int16_t>(number);
      return true;
    }
    case Kind::real: {
      long double number = 0;
      const auto r = std::from_chars(value.data(), value.data() + value.size(), number);
      if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return false;
      if (!std::isfinite(number)) return false;
      *s.real = number;
      return true;
    }
    case Kind::length: {
      long double number = 0;
      const auto r = std::from_chars(value.data(), value.data() + value.size(), number);
      if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return false;
      if (!std::isfinite(number) || number < 0) return false;
      *s.real = number;
      return true;
    }
    case Kind::line: {
      // An encoder's line is named to be refused with its reason below.
      if (encoder_line(value) >= 0) {
        *s.i16 = static_cast<int16_t>(kEncoderLine0 + encoder_line(value));
        return true;
      }
      const int16_t line = spare_line_by_name(value.c_str());
      if (line < 0) return false;
      *s.i16 = line;
      return true;
    }
  }
  return false;
}

bool is_default(const Setting& s) {
  switch (s.kind) {
    case Kind::line: return *s.i16 == kNoLine;
    case Kind::length:
    case Kind::real: return !(*s.real == *s.real) || *s.real == 0;
    default: return false;
  }
}

std::string value_text(const Setting& s) {
  switch (s.kind) {
    case Kind::base_unit: return *s.i16 == kBaseMm ? "mm" : "in";
    case Kind::flag:
    case Kind::tool_number:
    case Kind::micros: return std::to_string(*s.i16);
    case Kind::lines: return std::to_string(s.lines->first) + "," + std::to_string(s.lines->second);
    case Kind::line: return spare_line_name(*s.i16);
    case Kind::length:
    case Kind::real: {
      // The shortest text that reads back as the same value.
      char text[64];
      const auto r = std::to_chars(text, text + sizeof text, *s.real);
      return r.ec == std::errc() ? std::string(text, r.ptr) : "0";
    }
  }
  return "";
}

// What could not be taken: counted, and the first one named.
struct Trouble {
  int count = 0;
  int first_line = 0;
  std::string first_text;
  void add(int line, const std::string& text) {
    if (count++ == 0) {
      first_line = line;
      first_text = text.size() > 40 ? text.substr(0, 40) + "..." : text;
    }
  }
};

// Known keys given more than once: the last line whose value could be taken
// wins, as it always did; the first such key is named with its lines.
struct Repeats {
  std::map<std::string, int> taken_at;  // per known key, the line taken
  std::set<std::string> keys;
  std::string key;
  int first = 0, last = 0, times = 0;
  void taken(const std::string& k, int line) {
    auto [it, fresh] = taken_at.try_emplace(k, line);
    if (fresh) return;
    keys.insert(k);
    if (key.empty()) {
      key = k;
      first = it->second;
      times = 1;
    }
    if (key == k) {
      ++times;
      last = line;
    }
    it->second = line;
  }
};

// Printable characters only, so that a damaged file cannot send the
// terminal anything but text.
std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  return out;
}

std::string reason(int error) { return pc::file_reason(kVantorCfgName, {pc::current_folder()}, error); }

std::string repeats_notice(const Repeats& r) {
  if (r.keys.empty()) return "";
  const std::string lines = r.times == 2 ? "on lines " + std::to_string(r.first) + " and " + std::to_string(r.last)
                                         : std::to_string(r.times) + " times, on lines " + std::to_string(r.first) +
                                               " to " + std::to_string(r.last);
  std::string text = "vantor.cfg: " + r.key + " is given " + lines + "; line " + std::to_string(r.last) + " is taken";
  if (r.keys.size() > 1) text += " (and " + std::to_string(r.keys.size() - 1) + " more keys given more than once)";
  return text;
}

std::string notice(const Trouble& trouble) {
  if (trouble.count == 0) return "";
  char line[160];
  std::snprintf(line, sizeof line, "vantor.cfg: line %d (%s) not understood", trouble.first_line,
                printable(trouble.first_text).c_str());
  std::string text = line;
  if (trouble.count > 1) text += " and " + std::to_string(trouble.count - 1) + " more";
  return text + "; defaults kept";
}

// A line not understood stays in the file, unless it was cut while read
// (longer than any setting) or too many are kept already.
void keep_not_understood(const std::string& line, const std::string& raw) {
  if (raw.size() <= kLongestLine && kept_lines.size() < kMostKept) kept_lines.push_back(line);
}

// One line of the file (line end removed).
void read_line(const std::string& raw, int number, Trouble& trouble, Repeats& repeats) {
  const std::string line = trimmed(raw);
  if (line.empty() || line[0] == '#') return;
  const size_t equals = line.find('=');
  if (equals == std::string::npos || raw.size() > kLongestLine) {
    trouble.add(number, line);
    keep_not_understood(line, raw);
    return;
  }
  const std::string key = trimmed(line.substr(0, equals));
  const std::string value = trimmed(line.substr(equals + 1));
  for (const Setting& s : settings()) {
    if (s.key != key) continue;
    const bool taken = s.kind == Kind::lines ? take_lines(s, line, value) : take_value(s, value);
    if (taken) {
      repeats.taken(key, number);
    } else {
      trouble.add(number, line);
      keep_not_understood(line, raw);
    }
    return;
  }
  if (!is_key(key) || kept_lines.size() >= kMostKept) {
    trouble.add(number, line);
    keep_not_understood(line, raw);
  } else {
    kept_lines.push_back(line);
  }
}

bool axis_on_bit(int bit) {
  for (const AxisLines& lines : axis_lines)
    if (lines.first == bit || lines.second == bit) return true;
  return false;
}

// Each line carries one input: a line named again, or an encoder's, is
// refused (left unassigned) with its reason. Answers the first reason.
std::string refuse_line_clashes() {
  struct User { const char* key; int16_t* line; };
  const User users[] = {{"ref_x", &ref_line[0]}, {"ref_y", &ref_line[1]}, {"ref_z", &ref_line[2]},
                        {"probe", &probe_line}};
  std::string reason;
  auto refuse = [&](const User& u, const std::string& why) {
    if (reason.empty()) reason = std::string("vantor.cfg: ") + u.key + " refused: " + why;
    *u.line = kNoLine;
  };
  for (size_t i = 0; i < std::size(users); ++i) {
    const User& u = users[i];
    if (*u.line >= kEncoderLine0) {
      refuse(u, "D" + std::to_string(*u.line - kEncoderLine0) + " is an encoder line");
      continue;
    }
    // lines_x/y/z may put a scale on D6 or D7.
    const int bit = *u.line == kLineD6 ? 6 : *u.line == kLineD7 ? 7 : -1;
    if (bit >= 0 && axis_on_bit(bit)) {
      refuse(u, std::string(spare_line_name(*u.line)) + " is an encoder line");
      continue;
    }
    for (size_t j = 0; j < i; ++j) {
      if (*u.line != kNoLine && *users[j].line == *u.line) {
        refuse(u, std::string(spare_line_name(*u.line)) + " is already " + users[j].key);
        break;
      }
    }
  }
  lines_assigned();
  return reason;
}

// The axes' lines as read, when every value could be taken and no two axes
// share a bit; else every axis on its usual lines, and the notice why.
std::string settle_lines() {
  std::string refused = lines_read.refused, why = lines_read.reason ? lines_read.reason : "";
  int one = 0, other = 0;
  const int bit = why.empty() ? shared_bit(axis_lines, one, other) : -1;
  if (bit >= 0) {
    // Named by the line of the file that made the clash: the later axis's,
    // or the earlier's when only that one was in the file.
    const int named = !lines_read.text[other].empty() ? other : one;
    refused = lines_read.text[named];
    why = "bit " + std::to_string(bit) + " is also " + "XYZ"[named == other ? one : other] + "'s";
  }
  if (why.empty()) {
    build_line_map();
    return "";
  }
  wiring_defaults();
  return "vantor.cfg: " + printable(refused.size() > 40 ? refused.substr(0, 40) + "..." : refused) +
         " not used (" + why + "); every axis on its usual bits";
}

}  // namespace

std::string read_vantor_cfg() {
  kept_lines.clear();
  lines_read = LinesRead{};
  pc::remove_stale_replacements(kVantorCfgName);
  std::FILE* file = pc::open_read(kVantorCfgName);
  if (!file) {
    // A missing file is the first start; any other failure is told.
    if (errno != ENOENT) return "vantor.cfg not read; defaults kept " + reason(errno);
    return "";
  }
  Trouble trouble;
  Repeats repeats;
  std::string line;
  int number = 1;
  for (int c = std::getc(file);; c = std::getc(file)) {
    if (c == EOF || c == '\n') {
      if (c != EOF || !line.empty()) read_line(line, number++, trouble, repeats);
      line.clear();
      if (c == EOF) break;
    } else if (line.size() <= kLongestLine) {
      line += static_cast<char>(c);
    }
  }
  if (std::ferror(file)) trouble.add(number, "unreadable");
  std::fclose(file);
  sync_base_units();
  // The axes' lines first: a spare line is refused on an axis's bit.
  const std::string lines = settle_lines();
  const std::string refused = refuse_line_clashes();
  std::string told = notice(trouble);
  if (!refused.empty()) told = told.empty() ? refused : told + "; " + refused;
  const std::string twice = repeats_notice(repeats);
  if (!twice.empty()) told = told.empty() ? twice : told + "\n" + twice;
  return told.empty() || lines.empty() ? told + lines : told + "\n" + lines;
}

bool save_vantor_cfg(int* error) {
  sync_base_units();
  std::string text = kHeader;
  for (const Setting& s : settings())
    if (!s.optional || !is_default(s)) text += s.key + " = " + value_text(s) + "\n";
  for (const std::string& line : kept_lines) text += line + "\n";
  pc::SafeReplace replace(kVantorCfgName);
  bool written = replace.file() != nullptr;
  if (written) written = std::fwrite(text.data(), 1, text.size(), replace.file()) == text.size();
  if (written) written = replace.commit();
  if (!written && error) *error = replace.error() != 0 ? replace.error() : errno;
  return written;
}

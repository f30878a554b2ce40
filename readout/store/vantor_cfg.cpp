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
#include <system_error>
#include <vector>

#include "platform/os/file_reason.h"
#include "platform/os/files.h"
#include "readout/state/functions_state.h"
#include "readout/state/state.h"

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

enum class Kind { base_unit, flag, tool_number, real };

struct Setting {
  std::string key;
  Kind kind;
  int16_t* i16;
  long double* real;
};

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
    t.push_back({"active_tool", Kind::tool_number, &active_tool, nullptr});
    for (int n = 1; n <= kToolCount; ++n) {
      t.push_back({"tool_" + std::to_string(n) + "_x", Kind::real, nullptr, &tools[n].x_offset});
      t.push_back({"tool_" + std::to_string(n) + "_z", Kind::real, nullptr, &tools[n].z_offset});
    }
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

bool take_value(const Setting& s, const std::string& value) {
  switch (s.kind) {
    case Kind::base_unit:
      if (value == "in") *s.i16 = kBaseInch;
      else if (value == "mm") *s.i16 = kBaseMm;
      else return false;
      return true;
    case Kind::flag:
      if (value != "0" && value != "1") return false;
      *s.i16 = static_cast<int16_t>(value[0] - '0');
      return true;
    case Kind::tool_number: {
      int number = -1;
      const auto r = std::from_chars(value.data(), value.data() + value.size(), number);
      if (r.ec != std::errc() || r.ptr != value.data() + value.size()) return false;
      if (number < 0 || number > kToolCount) return false;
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
  }
  return false;
}

std::string value_text(const Setting& s) {
  switch (s.kind) {
    case Kind::base_unit: return *s.i16 == kBaseMm ? "mm" : "in";
    case Kind::flag:
    case Kind::tool_number: return std::to_string(*s.i16);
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
    if (take_value(s, value)) {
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

}  // namespace

std::string read_vantor_cfg() {
  kept_lines.clear();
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
  const std::string bad = notice(trouble), twice = repeats_notice(repeats);
  return bad.empty() || twice.empty() ? bad + twice : bad + "\n" + twice;
}

bool save_vantor_cfg(int* error) {
  sync_base_units();
  std::string text = kHeader;
  for (const Setting& s : settings()) text += s.key + " = " + value_text(s) + "\n";
  for (const std::string& line : kept_lines) text += line + "\n";
  pc::SafeReplace replace(kVantorCfgName);
  bool written = replace.file() != nullptr;
  if (written) written = std::fwrite(text.data(), 1, text.size(), replace.file()) == text.size();
  if (written) written = replace.commit();
  if (!written && error) *error = replace.error() != 0 ? replace.error() : errno;
  return written;
}

/*
 * Turns a KeptState into checksummed text and back, and explains in words why a text was refused.
 * each_field names the fields for writing, reading and comparing alike, so a field added there
 * takes part in all three. Reading goes in stages: header, version, lines up to the checksum, the
 * values, and last their ranges. The caller's state is changed only when every stage has passed.
 */
#include "readout/store/state_file.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <map>
#include <set>
#include <system_error>

#include "readout/store/state_ranges.h"

namespace {

constexpr const char* kHeader = "vantor.state";
constexpr const char* kChecksumKey = "checksum";

// Fields added after files were first written: a file without them
// (written by an earlier version) reads them as 0, which is no pattern
// of theirs and a line by its spacing.
template <typename Visit>
void each_later_field(KeptState& s, Visit&& field) {
  // read_state lets exactly these keys be absent. A new field named only in each_field would make
  // it refuse older files as damaged.
  field("line.by_length", s.line.by_length);
  field("line.length", s.line.length);
  field("grid.corner_x", s.grid.corner_x);
  field("grid.corner_y", s.grid.corner_y);
  field("grid.rows", s.grid.rows);
  field("grid.columns", s.grid.columns);
  field("grid.spacing_x", s.grid.spacing_x);
  field("grid.spacing_y", s.grid.spacing_y);
  field("grid.angle", s.grid.angle);
  field("arc.centre_x", s.arc.centre_x);
  field("arc.centre_y", s.arc.centre_y);
  field("arc.radius", s.arc.radius);
  field("arc.start_angle", s.arc.start_angle);
  field("arc.end_angle", s.arc.end_angle);
  field("arc.inside", s.arc.inside);
  field("arc.cutter", s.arc.cutter);
  field("arc.by_cusp", s.arc.by_cusp);
  field("arc.step_angle", s.arc.step_angle);
  field("arc.cusp", s.arc.cusp);
  for (int a = 0; a < 3; ++a) field(std::string(1, char('x' + a)) + ".referenced", s.axis[a].referenced);
}

// Every field of the record under its key, in the order written. Reals are
// written as hexadecimal floating point: every bit of the 80-bit value comes
// back.
template <typename Visit>
void each_field(KeptState& s, Visit&& field) {
  // Each key must be unique, because read_state refuses a text that has a key twice. The order
  // matters to same_state, which pairs the fields of two records by position.
  field("sequence", s.sequence);
  field("saved_at", s.saved_at);
  field("mode", s.mode);
  for (int m = 0; m < 4; ++m)
    for (int a = 0; a < 3; ++a) {
      // Mode 1 and axis 2 give the key "zero_b.z".
      const char key[] = {'z', 'e', 'r', 'o', '_', char('a' + m), '.', char('x' + a), 0};
      field(key, s.mode_zero[m][a]);
    }
  field("tool", s.active_tool);
  field("pattern", s.pattern_kind);
  field("pattern.hole", s.hole);
  field("circle.centre_x", s.circle.centre_x);
  field("circle.centre_y", s.circle.centre_y);
  field("circle.diameter", s.circle.diameter);
  field("circle.holes", s.circle.holes);
  field("circle.start_angle", s.circle.start_angle);
  field("circle.arc", s.circle.arc);
  field("line.start_x", s.line.start_x);
  field("line.start_y", s.line.start_y);
  field("line.angle", s.line.angle);
  field("line.spacing", s.line.spacing);
  field("line.holes", s.line.holes);
  // These stand in the middle of the text, which does no harm to reading: values are looked up by
  // key, not by place.
  each_later_field(s, field);
  for (int a = 0; a < 3; ++a) {
    AxisKept& k = s.axis[a];
    const std::string p(1, char('x' + a));
    field(p + ".position", k.position);
    field(p + ".revolutions", k.revolutions);
    field(p + ".errors", k.errors);
    // The index picks one letter of the string: set 0 is "x.error_base_M", set 4 is
    // "x.error_base_D".
    for (int set = 0; set < 5; ++set) field(p + ".error_base_" + "MABCD"[set], k.error_base[set]);
    field(p + ".phase", k.phase);
    field(p + ".lastphase", k.lastphase);
    field(p + ".lastlastphase", k.lastlastphase);
    field(p + ".lash_value", k.lash_value);
    field(p + ".lash_tension", k.lash_tension);
    field(p + ".lash_rightleft", k.lash_rightleft);
    field(p + ".lash_lasttime", k.lash_history.lasttime);
    field(p + ".lash_lastlasttime", k.lash_history.lastlasttime);
    field(p + ".lash_lastlastlasttime", k.lash_history.lastlastlasttime);
    field(p + ".lash_turn", k.lash_history.changed_direction_point);
    field(p + ".unit", k.unit);
    field(p + ".direction", k.direction);
    field(p + ".rotary", k.rotary);
    field(p + ".counts_360", k.counts_360);
    field(p + ".at_rest", k.at_rest);
  }
}

// to_chars ignores the locale and writes no terminating zero, so the string is cut at the end
// pointer it returns.
template <typename T>
std::string value_text(T value) {
  char text[64];
  std::to_chars_result r;
  if constexpr (std::is_same_v<T, long double>)
    r = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
  else
    r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// The whole text must be one number that fits the type. "12x" fails because parsing stops before
// the x, and 40000 fails for an int16_t.
template <typename T>
bool read_value(const std::string& text, T& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  std::from_chars_result r;
  if constexpr (std::is_same_v<T, long double>)
    r = std::from_chars(first, last, value, std::chars_format::hex);
  else
    r = std::from_chars(first, last, value);
  return r.ec == std::errc() && r.ptr == last;
}

// "key = value" into its two parts; false for any other line.
bool split_line(const std::string& line, std::string& key, std::string& value) {
  // The first " = " divides the line, and an empty key is refused. In "tool = 3" it is found at 4,
  // so the value starts at 7. An empty value passes here and fails later in read_value.
  const size_t eq = line.find(" = ");
  if (eq == std::string::npos || eq == 0) return false;
  key = line.substr(0, eq);
  value = line.substr(eq + 3);
  return true;
}

// Used for writing and for checking, so the two forms cannot drift apart. The number always has
// eight digits, leading zeros included, which lets read_state compare the lines as text.
std::string checksum_line(const std::string& body) {
  char text[32];
  std::snprintf(text, sizeof text, "%s = %08x\n", kChecksumKey,
                static_cast<unsigned>(state_checksum(body.data(), body.size())));
  return text;
}

// The line that starts at `at` (without its end); `at` moves past it. False
// at the end of the text or for a last line without its end.
bool next_line(const std::string& text, size_t& at, std::string& line) {
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  line = text.substr(at, end - at);
  at = end + 1;
  return true;
}

}  // namespace

// Works bit by bit without a table: the mask is all ones when the low bit is set, and zero
// otherwise. The text "123456789" gives cbf43926, and no data at all gives 0.
uint32_t state_checksum(const char* data, size_t length) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) {
    // The cast keeps a byte above 127 from being sign-extended into the upper bits where char is
    // signed.
    crc ^= static_cast<uint8_t>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The sequence and the time of saving are compared too, so records that differ only in those are
// not the same. Comparing bytes also makes 0.0 differ from -0.0.
bool same_state(const KeptState& a, const KeptState& b) {
  // The fields of `a` in order, then those of `b` compared with them; a
  // real by its 80 bits, not its padding.
  KeptState x = a, y = b;
  std::vector<const void*> fields;
  // each_field visits 120 fields, so the vector does not have to grow.
  fields.reserve(160);
  each_field(x, [&](const std::string&, auto& value) { fields.push_back(&value); });
  size_t i = 0;
  bool same = true;
  each_field(y, [&](const std::string&, auto& value) {
    // The 80-bit format fills 10 bytes of a long double; the padding after them may differ between
    // equal values.
    const size_t size = std::is_same_v<std::decay_t<decltype(value)>, long double> ? 10 : sizeof value;
    same = same && std::memcmp(fields[i++], &value, size) == 0;
  });
  return same;
}

// The copy is needed because each_field takes a record it may change. The version is written
// outside each_field, since read_state must judge it before it looks at any field. The checksum
// covers the header and version lines as well.
std::string state_text(const KeptState& state) {
  KeptState s = state;
  std::string body = std::string(kHeader) + "\nversion = " + std::to_string(kStateVersion) + "\n";
  each_field(s, [&](const std::string& key, auto& value) {
    body += key + " = " + value_text(value) + "\n";
  });
  return body + checksum_line(body);
}

namespace {

// The fields of a sound file into `read`, their texts into `fields`.
StateRefusal read_state(const std::string& text, KeptState& read, std::map<std::string, std::string>& fields) {
  if (text.empty()) return StateRefusal::empty;
  // A text that stops right after the header is told as cut short; the checks below would call it
  // foreign.
  if (text == kHeader || text == std::string(kHeader) + "\n") return StateRefusal::cut_short;
  size_t at = 0;
  std::string line, key, value;
  if (!next_line(text, at, line) || line != kHeader) return StateRefusal::foreign;
  int version = 0;
  if (!next_line(text, at, line) || !split_line(line, key, value) || key != "version" ||
      !read_value(value, version))
    return StateRefusal::foreign;
  // Judged before the checksum, so a file with another layout is told as an unknown version and
  // not as damaged.
  if (version != kStateVersion) return StateRefusal::unknown_version;
  // The checksum line is the last, and covers every byte before it.
  for (;;) {
    const size_t line_start = at;
    // A text that ends exactly at a line's end is cut short. One that ends inside a line has no
    // newline there, so next_line fails and it counts as damaged.
    if (at == text.size()) return StateRefusal::cut_short;
    if (!next_line(text, at, line) || !split_line(line, key, value)) return StateRefusal::damaged;
    if (key == kChecksumKey) {
      // Nothing may follow the checksum line, and it must equal, newline included, the line made
      // from the bytes before it.
      if (at != text.size() || text.substr(line_start) != checksum_line(text.substr(0, line_start)))
        return StateRefusal::damaged;
      break;
    }
    // emplace keeps the first value and reports a repeated key, which state_text does not write.
    if (!fields.emplace(key, value).second) return StateRefusal::damaged;
  }
  // A later field that the text lacks keeps the value it gets here.
  read = KeptState{};
  std::set<std::string> later;
  each_later_field(read, [&](const std::string& k, auto&) { later.insert(k); });
  bool whole = true;
  each_field(read, [&](const std::string& k, auto& v) {
    auto found = fields.find(k);
    if (found == fields.end()) {
      // A missing key is accepted only for a later field. Keys in the text that each_field does
      // not name are passed over.
      whole = whole && later.count(k) == 1;
      return;
    }
    // After the first failure no further value is parsed, as the record is refused anyway.
    whole = whole && read_value(found->second, v);
  });
  return whole ? StateRefusal::none : StateRefusal::damaged;
}

}  // namespace

// Everything is read into a local record, so `state` is untouched on a refusal.
StateRefusal parse_state(const std::string& text, KeptState& state) {
  KeptState read{};
  std::map<std::string, std::string> fields;
  const StateRefusal refusal = read_state(text, read, fields);
  if (refusal != StateRefusal::none) return refusal;
  if (!state_range_fault(read).field.empty()) return StateRefusal::out_of_range;
  state = read;
  return StateRefusal::none;
}

std::string refusal_reason(StateRefusal refusal, const std::string& text) {
  switch (refusal) {
    case StateRefusal::none: return "";
    case StateRefusal::empty: return "the file is empty";
    case StateRefusal::foreign: return "it is not a state file of this program";
    case StateRefusal::unknown_version: {
      const size_t start = text.find("version = ");
      const size_t end = start == std::string::npos ? start : text.find('\n', start);
      // "version = " is 10 characters long. In a text that starts "vantor.state" and "version =
      // 2", start is 13 and end is 24, which leaves one character, "2". What is shown is cut at 20
      // characters.
      const std::string v = start == std::string::npos ? "?" : text.substr(start + 10, end - start - 10);
      return "its version " + v.substr(0, 20) + " is not known here";
    }
    case StateRefusal::damaged: return "it is damaged or cut short (its checksum does not match)";
    case StateRefusal::cut_short: return "it is cut short (it ends before its checksum)";
    case StateRefusal::out_of_range: {
      // The refusal does not say which field was at fault, so the text is read and checked a
      // second time. The value is quoted as the file has it, up to 24 characters, and is found
      // only if the fault names the field by its key.
      KeptState read{};
      std::map<std::string, std::string> fields;
      read_state(text, read, fields);
      const RangeFault fault = state_range_fault(read);
      return "its " + fault.field + " is " + fields[fault.field].substr(0, 24) + ", not " + fault.allowed;
    }
  }
  return "";
}

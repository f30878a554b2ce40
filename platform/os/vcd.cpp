/*
 * Turns the levels of parallel port wires into dump text, and turns such text back into the pin
 * changes a replay needs. The writing half appends to a string the caller owns: the header first,
 * then a time line followed by the levels that changed at it. The reading half makes one pass,
 * word by word, through a state machine whose closures share the current time, the pin byte and
 * the tables. Declarations fill those tables until $enddefinitions turns them into
 * identifier-to-pin entries; value changes are accepted only after that.
 */
#include "platform/os/vcd.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <map>

namespace pc {
namespace vcd {

namespace {

// The usual names of data pins 0-7, and their plain names.
const char* const kUsualNames[8] = {"X_A", "X_B", "Y_A", "Y_B", "Z_A", "Z_B", "D6", "D7"};

// Each pin up to 5 answers to two names: "Y_A" and "D2" both give 2. A name that fits neither form
// gives -1.
int usual_pin(const std::string& name) {
  for (int i = 0; i < 8; ++i) {
    if (name == kUsualNames[i]) return i;
    if (name.size() == 2 && name[0] == 'D' && name[1] == char('0' + i)) return i;
  }
  return -1;
}

bool whole_number(const std::string& word, uint64_t& value) {
  const char* end = word.data() + word.size();
  auto r = std::from_chars(word.data(), end, value);
  // The whole word must be digits: "12x" stops short of the end, and a number beyond 64 bits sets
  // an error code. `value` counts only when this returns true.
  return !word.empty() && r.ec == std::errc() && r.ptr == end;
}

// Words of the file, with the line each began on.
struct Words {
  std::FILE* in;
  int line = 1;
  bool next(std::string& word, int& at) {
    word.clear();
    int c;
    while ((c = std::getc(in)) != EOF && std::isspace(c))
      if (c == '\n') ++line;
    if (c == EOF) return false;
    at = line;
    do {
      word += static_cast<char>(c);
    } while ((c = std::getc(in)) != EOF && !std::isspace(c) && word.size() < 4096);
    // The newline that ended the word is already consumed, so it is counted here; `at` keeps the
    // line the word began on.
    if (c == '\n') ++line;
    return true;
  }
};

}  // namespace

char wire_id(int n) { return static_cast<char>('!' + n); }

std::string header_text(const Header& h) {
  std::string out;
  // Both comments must come before $enddefinitions, because the reader assigns pins to identifiers
  // when it meets that keyword.
  append_comment(out, "mode " + h.mode);
  std::string pins = "data pins";
  for (size_t i = 0; i < h.wires.size() && i < 8; ++i) pins += " " + h.wires[i];
  append_comment(out, pins);
  out += "$date " + h.date + " $end\n";
  out += "$version " + h.version + " $end\n";
  out += "$timescale 1 ns $end\n";
  out += "$scope module lpt $end\n";
  for (size_t i = 0; i < h.wires.size(); ++i)
    out += std::string("$var wire 1 ") + wire_id(int(i)) + " " + h.wires[i] + " $end\n";
  out += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
  for (size_t i = 0; i < h.wires.size(); ++i)
    append_level(out, int(i), i < h.initial.size() && h.initial[i]);
  out += "$end\n";
  return out;
}

void append_time(std::string& out, uint64_t t) {
  // Room for '#', the 20 digits of the largest 64-bit time and the newline; the text is appended
  // by range, so it needs no terminator.
  char text[24];
  text[0] = '#';
  char* end = std::to_chars(text + 1, text + sizeof text - 1, t).ptr;
  *end++ = '\n';
  out.append(text, end);
}

void append_level(std::string& out, int wire, bool high) {
  const char text[3] = {high ? '1' : '0', wire_id(wire), '\n'};
  out.append(text, 3);
}

void append_comment(std::string& out, const std::string& text) {
  out += "$comment " + text + " $end\n";
}

bool read_capture(std::FILE* in, Capture& out, std::string& why) {
  out = Capture{};
  Words words{in};
  std::string word;
  int at = 0;
  std::map<std::string, int> pin_of_id;    // identifier -> data pin
  std::map<std::string, std::string> id_of_name;
  std::vector<std::string> named_pins;     // from the "data pins" comment
  bool definitions = true, dumping = false;
  bool changed = false;  // a change after time 0 has been read
  uint64_t now = 0;
  uint8_t pins = 0;
  auto fail = [&](const std::string& text) {
    why = "line " + std::to_string(at) + ": " + text;
    return false;
  };
  // The words of a section up to its $end.
  auto section = [&](std::vector<std::string>& body) {
    // Reads through the shared `word` and `at`, so an error reported after it names the line of
    // the last word read.
    body.clear();
    while (words.next(word, at)) {
      if (word == "$end") return true;
      body.push_back(word);
    }
    return false;
  };
  auto comment = [&](const std::vector<std::string>& b) {
    uint64_t n = 0;
    if (b.size() == 2 && b[0] == "mode") {
      // The mode the changes were read in: the one in force at the first.
      if (changed && b[1] != out.mode) ++out.mode_changes;
      if (!changed) out.mode = b[1];
    }
    else if (b.size() >= 2 && b[0] == "data" && b[1] == "pins") named_pins.assign(b.begin() + 2, b.end());
    else if (b.size() == 3 && b[0] == "gap" && b[2] == "us" && whole_number(b[1], n))
      out.events.push_back({now, Event::gap, pins, n * 1000});
    else if (b.size() == 3 && b[0] == "merged" && b[2] == "edges" && whole_number(b[1], n))
      out.events.push_back({now, Event::merged, pins, n});
    else if (b.size() == 3 && b[0] == "dropped" && b[2] == "changes" && whole_number(b[1], n))
      out.dropped += n;
  };
  // The names in the "data pins" comment win, and a listed name without a wire is skipped. Usual
  // names are tried only when that comment is absent. False means no data pin was found.
  auto end_definitions = [&] {
    definitions = false;
    for (size_t i = 0; i < named_pins.size() && i < 8; ++i)
      if (auto it = id_of_name.find(named_pins[i]); it != id_of_name.end()) pin_of_id[it->second] = int(i);
    if (named_pins.empty())
      for (const auto& [name, id] : id_of_name)
        if (int pin = usual_pin(name); pin >= 0) pin_of_id[id] = pin;
    if (pin_of_id.empty()) return false;
    return true;
  };
  std::vector<std::string> body;
  while (words.next(word, at)) {
    if (word[0] == '$') {
      if (word == "$comment") {
        if (!section(body)) return fail("$comment without $end");
        comment(body);
      } else if (word == "$var") {
        if (!definitions) return fail("$var after $enddefinitions");
        if (!section(body) || body.size() < 4) return fail("$var is not \"$var TYPE SIZE ID NAME $end\"");
        // Only 1-bit variables can be pins; the identifier is the third word and the name the
        // fourth.
        if (body[1] == "1") id_of_name[body[3]] = body[2];
      } else if (word == "$enddefinitions") {
        if (!section(body)) return fail("$enddefinitions without $end");
        if (!end_definitions()) return fail("no wire of a data pin (X_A ... D7)");
      } else if (word == "$dumpvars" || word == "$dumpall" || word == "$dumpon" || word == "$dumpoff") {
        // The block is not skipped like other sections: its levels go through the value-change
        // code below, and this flag lets its closing $end pass.
        dumping = true;
      } else if (word == "$end" && dumping) {
        dumping = false;
      } else {
        // $date, $version, $timescale, $scope, $upscope and any other
        // declaration: nothing a replay needs.
        if (!section(body)) return fail(word + " without $end");
      }
      continue;
    }
    if (definitions) return fail("\"" + word + "\" before $enddefinitions");
    if (word[0] == '#') {
      uint64_t t = 0;
      if (!whole_number(word.substr(1), t)) return fail("bad time " + word);
      // Equal times are accepted; refusing earlier ones keeps the events in time order.
      if (t < now) return fail("time " + word + " goes back");
      now = t;
      out.end = t;
      continue;
    }
    const char level = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    if (level == 'b' || level == 'r') {
      std::string id;
      // A vector or real change puts its identifier in a separate word, which must be consumed or
      // it would be taken for a change itself.
      if (!words.next(id, at)) return fail("a vector without its identifier");
      continue;  // no wire of ours
    }
    if (!std::strchr("01xz", level) || word.size() < 2) return fail("\"" + word + "\" is not a value change");
    auto it = pin_of_id.find(word.substr(1));
    if (it == pin_of_id.end()) continue;  // a status line or a foreign wire
    const uint8_t bit = uint8_t(1u << it->second);
    const uint8_t was = pins;
    // Only '1' sets the bit; x and z count as low. With pins at 0x05, "0" for pin 0 leaves 0x04.
    pins = level == '1' ? uint8_t(pins | bit) : uint8_t(pins & ~bit);
    // Levels at time 0 settle the starting state and make no event, unless a gap or merged event
    // has already been stored.
    if (now == 0 && out.events.empty()) {
      out.initial = pins;
      continue;
    }
    if (pins == was) continue;
    changed = true;
    // Changes at one time become one event: pins 0 and 1 rising from 0 at #500 give a single entry
    // with pins 0x03. A gap or merged event in between starts a new entry.
    if (!out.events.empty() && out.events.back().kind == Event::lines && out.events.back().at == now)
      out.events.back().pins = pins;
    else
      out.events.push_back({now, Event::lines, pins, 0});
  }
  if (definitions) return fail("no $enddefinitions");
  return true;
}

}  // namespace vcd
}  // namespace pc

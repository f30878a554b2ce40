/*
 * Builds JSON from a ScreenSnapshot by appending pieces to one string. Head, cursor and model come
 * from shared helpers, so the snapshot and the stream differ only in how they write cells and
 * texts: readable UTF-8 and decimal attributes in one, hex in the other. changes_event compares
 * two snapshots and falls back to frame_event when their grids cannot be matched cell by cell. The
 * functions keep no state between calls, so the caller must hold on to the earlier snapshot.
 */
#include "platform/screen/serve/screen_text.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/os/cp437.h"

namespace pc::serve {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// High digit first, both always written: 0x07 gives "07". The fixed width lets a reader split the
// text without separators.
void append_hex(std::string& out, uint8_t byte) {
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

// An 'A' (0x41) with attribute 0x1F becomes "411f".
void append_cells_hex(std::string& out, const Cell* cells, int count) {
  for (int i = 0; i < count; ++i) {
    append_hex(out, cells[i].ch);
    append_hex(out, cells[i].attr);
  }
}

// A JSON string of UTF-8 text; CP437 has glyphs for the control codes, so
// only the quote and the backslash need escaping, the rest as a guard.
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      // Bytes of a multi-byte UTF-8 character reach the last branch unchanged. The unsigned cast
      // matters there: where char is signed they would be negative and count as below 0x20.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      // The escape is six characters and a NUL, so eight bytes hold it.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_cursor(std::string& out, const ScreenSnapshot& s) {
  out += "\"cursor\":{\"row\":" + std::to_string(s.cursor_row) + ",\"col\":" + std::to_string(s.cursor_col) +
         ",\"visible\":" + (s.cursor_visible ? "true" : "false") + "}";
}

void append_head(std::string& out, const ScreenSnapshot& s) {
  out += "{\"mode\":\"";
  out += mode_name(s.mode);
  out += "\",\"cols\":" + std::to_string(s.columns) + ",";
}

// The readout's model, null while none is shown; its texts as UTF-8 for
// readers of the snapshot, or as CP437 codes in hex (two digits a
// character) for the page, which draws them from its font.
template <size_t N>
void append_text(std::string& out, const char (&text)[N], bool utf8) {
  // The search for the NUL stops at N, so a text that fills its whole array is read without
  // running past it.
  const std::string_view cp437(text, strnlen(text, N));
  if (utf8) {
    append_json_string(out, cp437_string_to_utf8(cp437));
    return;
  }
  out += '"';
  for (char c : cp437) append_hex(out, static_cast<uint8_t>(c));
  out += '"';
}

void append_model(std::string& out, const ScreenSnapshot& s, bool utf8) {
  out += "\"model\":";
  if (!s.model_shown) {
    out += "null";
    return;
  }
  const ReadoutModel& m = s.model;
  out += "{\"title\":";
  append_text(out, m.title, utf8);
  out += ",\"holes\":";
  append_text(out, m.holes, utf8);
  out += ",\"axes\":[";
  for (int i = 0; i < kModelAxes; ++i) {
    const ModelAxis& a = m.axes[i];
    // Made a NUL-terminated array so that append_text takes it like the other texts; a zero letter
    // gives an empty string.
    const char letter[2] = {a.letter, 0};
    out += i ? ",{\"letter\":" : "{\"letter\":";
    append_text(out, letter, utf8);
    out += ",\"value\":";
    append_text(out, a.value, utf8);
    out += ",\"unit\":";
    append_text(out, a.unit, utf8);
    out += ",\"markers\":";
    append_text(out, a.markers, utf8);
    out += ",\"errors\":";
    append_text(out, a.errors, utf8);
    out += ",\"attr\":" + std::to_string(a.attr) + "}";
  }
  // Only while there is one, so that a readout without a probe gives the
  // same text as before.
  if (m.touch[0]) {
    out += "],\"touch\":";
    append_text(out, m.touch, utf8);
    out += ",\"speed\":[";
  } else {
    out += "],\"speed\":[";
  }
  for (int i = 0; i < kModelSpeedLines; ++i) {
    if (i) out += ",";
    append_text(out, m.speed[i], utf8);
  }
  out += "],\"message\":[";
  for (int i = 0; i < kModelMessageLines; ++i) {
    if (i) out += ",";
    append_text(out, m.message[i], utf8);
  }
  out += std::string("],\"asking\":") + (m.asking ? "true" : "false") + "}";
}

// Two hidden models are equal whatever they hold. The comparison takes in every byte, those behind
// a text's NUL too, so a difference there may send the model again, but no visible change is
// missed.
bool same_model(const ScreenSnapshot& a, const ScreenSnapshot& b) {
  return a.model_shown == b.model_shown && (!a.model_shown || std::memcmp(&a.model, &b.model, sizeof a.model) == 0);
}

bool same_cursor(const ScreenSnapshot& a, const ScreenSnapshot& b) {
  return a.cursor_visible == b.cursor_visible && a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col;
}

bool same_cell(Cell a, Cell b) { return a.ch == b.ch && a.attr == b.attr; }

// The blank line ends the event. The data must stay on one line, which holds here because the
// stream's texts are hex.
std::string event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

}  // namespace

const char* mode_name(VideoMode mode) {
  switch (mode) {
    case VideoMode::text80: return "80x25";
    case VideoMode::text40: return "40x25";
    case VideoMode::start: break;
  }
  return "start";
}

std::string screen_json(const ScreenSnapshot& s) {
  std::string out;
  out.reserve(16384);
  append_head(out, s);
  out += "\"text\":[";
  for (int r = 0; r < kScreenRows; ++r) {
    std::string row;
    for (int c = 0; c < s.columns; ++c) row += static_cast<char>(s.cells[r][c].ch);
    if (r) out += ',';
    append_json_string(out, cp437_string_to_utf8(row));
  }
  out += "],\"attr\":[";
  for (int r = 0; r < kScreenRows; ++r) {
    out += r ? ",[" : "[";
    for (int c = 0; c < s.columns; ++c) {
      if (c) out += ',';
      // Decimal here: attribute 0x1F reads 31, where the stream has "1f".
      out += std::to_string(s.cells[r][c].attr);
    }
    out += ']';
  }
  out += "],";
  append_cursor(out, s);
  out += ",";
  append_model(out, s, true);
  out += "}";
  return out;
}

std::string frame_json(const ScreenSnapshot& s) {
  std::string data;
  // Four digits a cell at the widest screen, plus some room for the rest; a longer text only makes
  // the string grow.
  data.reserve(kScreenRows * kMaxColumns * 4 + 256);
  append_head(data, s);
  data += "\"rows\":[";
  for (int r = 0; r < kScreenRows; ++r) {
    data += r ? ",\"" : "\"";
    append_cells_hex(data, s.cells[r], s.columns);
    data += '"';
  }
  data += "],";
  append_cursor(data, s);
  data += ",";
  append_model(data, s, false);
  data += "}";
  return data;
}

std::string frame_event(const ScreenSnapshot& s) { return event("frame", frame_json(s)); }

std::string changes_event(const ScreenSnapshot& before, const ScreenSnapshot& now) {
  // Must come first: the loops below compare cells by position, which means nothing between
  // different modes or widths.
  if (before.mode != now.mode || before.columns != now.columns) return frame_event(now);
  std::string runs;
  for (int r = 0; r < kScreenRows; ++r) {
    // No step in the loop header: an equal cell moves on by one, a run jumps to its end.
    for (int c = 0; c < now.columns;) {
      if (same_cell(before.cells[r][c], now.cells[r][c])) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < now.columns && !same_cell(before.cells[r][end], now.cells[r][end])) ++end;
      runs += runs.empty() ? "[" : ",[";
      // Array indexes count from 0, hence the added ones. If only the cells at indexes 3 and 4 of
      // row 0 changed, to "AB" in attribute 0x07, the run is [1,4,"41074207"].
      runs += std::to_string(r + 1) + "," + std::to_string(c + 1) + ",\"";
      append_cells_hex(runs, &now.cells[r][c], end - c);
      runs += "\"]";
      c = end;
    }
  }
  const bool model_changed = !same_model(before, now);
  // A moved cursor or a changed model is enough for an event, which then carries an empty list of
  // runs.
  if (runs.empty() && same_cursor(before, now) && !model_changed) return {};
  std::string data = "{\"runs\":[" + runs + "],";
  append_cursor(data, now);
  // A missing "model" means unchanged, while null means it is no longer shown.
  if (model_changed) {
    data += ",";
    append_model(data, now, false);
  }
  data += "}";
  return event("cells", data);
}

}  // namespace pc::serve

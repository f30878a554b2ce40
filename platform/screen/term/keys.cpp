// Terminal key bytes to PC key codes (xterm, vt100/vt220, Linux console and
// rxvt variants). Extended keys come out as 0 then the PC scan code.
#include "platform/screen/term/keys.h"

#include "platform/screen/keyboard.h"

namespace pc::term {
namespace {

using State = KeyDecoder::State;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlC = 0x03;

void extended(std::vector<int>& out, int scan) {
  out.push_back(0);
  out.push_back(scan);
}

void reset(KeyDecoder& d) {
  d.state = State::ground;
  d.param_len = 0;
  d.overflow = false;
  d.utf8_left = 0;
}

// Parameters "p1" or "p1;p2"; digits only. False for anything else
// (private markers, intermediates, more than two fields, overflow).
bool parse_params(const KeyDecoder& d, int& p1, int& p2) {
  if (d.overflow) return false;
  p1 = -1;
  p2 = -1;
  int* field = &p1;
  for (int i = 0; i < d.param_len; ++i) {
    char c = d.params[i];
    if (c >= '0' && c <= '9') {
      if (*field < 0) *field = 0;
      if (*field < 10000) *field = *field * 10 + (c - '0');
    } else if (c == ';' && field == &p1) {
      if (p1 < 0) p1 = 1;  // "ESC [ ; 5 A": empty first field
      field = &p2;
    } else {
      return false;
    }
  }
  return true;
}

// A modifier field other than none (1) means Ctrl, Alt or Shift held: those
// combinations have other PC codes, which the programs do not use.
bool unmodified(int modifier) { return modifier < 0 || modifier == 1; }

// The key named by a final letter (CSI or SS3): arrows, Home/End, F1-F4.
int letter_key(char final) {
  switch (final) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF1 + 1;
    case 'R': return kKeyF1 + 2;
    case 'S': return kKeyF1 + 3;
    default: return 0;
  }
}

// The key of "ESC [ n ~" (vt220 numbering).
int tilde_key(int n) {
  switch (n) {
    case 1: case 7: return kKeyHome;  // 7 and 8: rxvt
    case 2: return kKeyIns;
    case 3: return kKeyDel;
    case 4: case 8: return kKeyEnd;
    case 5: return kKeyPgUp;
    case 6: return kKeyPgDn;
    case 11: case 12: case 13: case 14: case 15: return kKeyF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kKeyF1 + 5 + (n - 17);
    default: return 0;  // F11, F12, paste brackets, ...
  }
}

void finish_csi(const KeyDecoder& d, char final, std::vector<int>& out) {
  int p1, p2;
  if (!parse_params(d, p1, p2)) return;
  int scan = 0;
  if (final == '~') {
    if (unmodified(p2)) scan = tilde_key(p1);
  } else if (unmodified(p2) && (p1 < 0 || p1 == 1)) {
    scan = letter_key(final);
  }
  if (scan) extended(out, scan);
}

// Keypad in application mode: ESC O p..y are 0-9, ESC O M is Enter.
int ss3_keypad(char final) {
  if (final >= 'j' && final <= 'y') return "*+,-./0123456789"[final - 'j'];
  if (final == 'M') return 13;
  if (final == 'X') return '=';
  return 0;
}

void finish_ss3(const KeyDecoder& d, char final, std::vector<int>& out) {
  int p1, p2;
  if (!parse_params(d, p1, p2)) return;
  // Older xterms send modifiers as "ESC O 5 P" (one field).
  if (p2 >= 0 || !unmodified(p1)) return;
  if (int scan = letter_key(final)) {
    extended(out, scan);
  } else if (int code = ss3_keypad(final)) {
    out.push_back(code);
  }
}

void ground_byte(KeyDecoder& d, uint8_t b, std::vector<int>& out) {
  if (b == kEsc) {
    d.state = State::esc;
  } else if (b == kCtrlC) {
    out.push_back(kKeyShutdown);
  } else if (b == 0x7F || b == 0x08) {
    out.push_back(8);  // Backspace, whichever byte the terminal sends
  } else if (b == 0x00) {
    // Ctrl+Space: a lone 0 would read as half an extended key.
  } else if (b < 0x80) {
    out.push_back(b);  // Enter (13), Tab, Ctrl+letter 1-26, text
  } else if (d.utf8_input && b >= 0xC2 && b <= 0xF4) {
    d.state = State::utf8;
    d.utf8_left = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    d.code_point = b & (0x3F >> d.utf8_left);
  }
  // Other bytes >= 0x80: not text in this locale; dropped.
}

void add_param(KeyDecoder& d, uint8_t b) {
  if (d.param_len < static_cast<int>(sizeof d.params)) {
    d.params[d.param_len++] = static_cast<char>(b);
  } else {
    d.overflow = true;
  }
}

}  // namespace

void key_feed(KeyDecoder& d, uint8_t b, std::vector<int>& out) {
  // Ctrl+C ends the program whatever sequence it interrupts.
  if (b == kCtrlC && d.state != State::ground) {
    reset(d);
    out.push_back(kKeyShutdown);
    return;
  }
  switch (d.state) {
    case State::ground:
      ground_byte(d, b, out);
      return;
    case State::esc:
      if (b == '[') {
        d.state = State::csi;
        d.param_len = 0;
        d.overflow = false;
      } else if (b == 'O') {
        d.state = State::ss3;
        d.param_len = 0;
        d.overflow = false;
      } else if (b == kEsc) {
        out.push_back(27);  // Esc pressed twice: the first one was alone
      } else {
        reset(d);  // Alt+key: no PC code the programs use
      }
      return;
    case State::csi:
      if (b == '[' && d.param_len == 0) {
        d.state = State::csi_bracket;  // Linux console F1-F5
      } else if (b >= 0x20 && b <= 0x3F) {
        add_param(d, b);
      } else if (b >= 0x40 && b <= 0x7E) {
        finish_csi(d, static_cast<char>(b), out);
        reset(d);
      } else {
        reset(d);  // broken sequence: dropped, the byte starts afresh
        ground_byte(d, b, out);
      }
      return;
    case State::csi_bracket:
      if (b >= 'A' && b <= 'E') extended(out, kKeyF1 + (b - 'A'));
      reset(d);
      return;
    case State::ss3:
      if (b >= 0x20 && b <= 0x3F) {
        add_param(d, b);
      } else if (b >= 0x40 && b <= 0x7E) {
        finish_ss3(d, static_cast<char>(b), out);
        reset(d);
      } else {
        reset(d);
        ground_byte(d, b, out);
      }
      return;
    case State::utf8:
      if ((b & 0xC0) != 0x80) {
        reset(d);  // truncated character: dropped
        ground_byte(d, b, out);
        return;
      }
      d.code_point = (d.code_point << 6) | (b & 0x3F);
      if (--d.utf8_left == 0) {
        if (int code = key_from_unicode(d.code_point)) out.push_back(code);
        reset(d);
      }
      return;
  }
}

void key_feed(KeyDecoder& d, const uint8_t* bytes, int length, std::vector<int>& out) {
  for (int i = 0; i < length; ++i) key_feed(d, bytes[i], out);
}

void key_timeout(KeyDecoder& d, std::vector<int>& out) {
  if (d.state == State::esc) out.push_back(27);
  reset(d);
}

bool key_pending(const KeyDecoder& d) { return d.state != State::ground; }

}  // namespace pc::term

// Title sequences: CSI 22;2 t saves the window title on the terminal's
// stack, OSC 2 sets it (ended by BEL, which every xterm-like terminal takes),
// CSI 23;2 t restores it. A terminal without the stack ignores those two.
#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

#include <cstdlib>
#include <cstring>

#include "platform/screen/term/title.h"

namespace pc::term {

const char kTitleSave[] = "\033[22;2t";
const char kTitleEnd[] = "\033[23;2t";

namespace {

// Types whose terminfo entries may lack the title capabilities although the
// terminals take the sequences.
constexpr const char* kXtermLike[] = {"xterm", "screen", "tmux",   "rxvt",    "alacritty", "foot",
                                      "kitty", "st-",    "konsole", "wezterm", "gnome",    "vte"};

bool has_string(const char* name) {
  char* s = tigetstr(name);
  return s != nullptr && s != reinterpret_cast<char*>(-1);
}

}  // namespace

bool terminal_takes_title() {
  const char* type = std::getenv("TERM");
  if (!type) return false;
  for (const char* prefix : kXtermLike)
    if (std::strncmp(type, prefix, std::strlen(prefix)) == 0) return true;
  int err = 0;
  if (setupterm(nullptr, 1, &err) != OK) return false;
  bool takes = tigetflag("XT") > 0 || (tigetflag("hs") > 0 && has_string("tsl"));
  del_curterm(cur_term);
  return takes;
}

std::string title_text(const std::string& text) {
  std::string out = "\033]2;";
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) out.push_back(c);
  }
  out += '\a';
  return out;
}

}  // namespace pc::term

// Whether terminfo knows the terminal type, asked without starting curses
// (which would switch to the alternate screen at once).
#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

#include "platform/screen/term/probe.h"

namespace pc::term {

bool terminal_type_known() {
  int err = 0;
  if (setupterm(nullptr, 1, &err) != OK) return false;
  // A screen needs cursor addressing ("dumb" and the like have none).
  char* cup = tigetstr("cup");
  bool usable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return usable;
}

}  // namespace pc::term

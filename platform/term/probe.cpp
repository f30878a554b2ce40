// Whether terminfo knows the terminal type, asked without starting curses
// (which would switch to the alternate screen at once).
#define NCURSES_WIDECHAR 1
#include <ncursesw/ncurses.h>
#include <ncursesw/term.h>

#include "platform/term/probe.h"

namespace pc::term {

bool terminal_type_known() {
  int err = 0;
  if (setupterm(nullptr, 1, &err) != OK) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace pc::term

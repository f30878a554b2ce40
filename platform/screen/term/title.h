// The terminal's title (the window's name, never a cell of the screen), set
// by the xterm control sequences, which xterm-like terminals and terminal
// multiplexers share.
#pragma once
#include <string>

namespace pc::term {

// True when the terminal (its terminfo entry for $TERM, or a type known to
// be xterm-like) takes a title. Asked without starting curses.
bool terminal_takes_title();
// The bytes that keep the terminal's own title on its title stack, and those
// that give it back.
extern const char kTitleSave[];
extern const char kTitleEnd[];
// The bytes that show `text` as the title. Control characters in `text` are
// left out, so that no text can end the sequence early.
std::string title_text(const std::string& text);

}  // namespace pc::term

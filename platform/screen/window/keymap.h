// SDL's key and text events as the PC's key codes, the same the terminal
// produces: printable characters come from text input (so that the
// keyboard's layout holds), everything else from key presses. Pure.
#pragma once
#include <SDL_keycode.h>

#include <cstdint>
#include <vector>

namespace pc::window {

// What a key press asks for besides key codes.
enum class KeyCommand { none, shutdown, toggle_fullscreen, toggle_zoom };

struct KeyPress {
  KeyCommand command = KeyCommand::none;
  int count = 0;  // codes: an extended key is 0 and its scan code
  int codes[2] = {};
};

// A key press with its modifiers (SDL_Keymod). Keys that give text (letters
// without Ctrl, digits, punctuation, space) give nothing here: their text
// event follows.
KeyPress map_key(SDL_Keycode key, uint16_t mod);
// The UTF-8 text of a text input event as CP437 codes; characters the code
// page lacks are dropped.
void map_text(const char* utf8, std::vector<int>& out);

}  // namespace pc::window

// The key table of the PC: F1-F10 are 0 and 59-68; the cursor block and its
// keypad twins are 0 and their scan codes; Ctrl with a letter is 1-26.
#include "platform/screen/window/keymap.h"

#include "platform/screen/term/keys.h"

namespace pc::window {
namespace {

struct Extended {
  SDL_Keycode key, keypad;  // keypad: the same key with Num Lock off
  int scan;
};
constexpr Extended kExtended[] = {
    {SDLK_UP, SDLK_KP_8, 72},       {SDLK_DOWN, SDLK_KP_2, 80},     {SDLK_LEFT, SDLK_KP_4, 75},
    {SDLK_RIGHT, SDLK_KP_6, 77},    {SDLK_PAGEUP, SDLK_KP_9, 73},   {SDLK_PAGEDOWN, SDLK_KP_3, 81},
    {SDLK_HOME, SDLK_KP_7, 71},     {SDLK_END, SDLK_KP_1, 79},      {SDLK_INSERT, SDLK_KP_0, 82},
    {SDLK_DELETE, SDLK_KP_PERIOD, 83},
};

KeyPress codes(int a) { return {KeyCommand::none, 1, {a, 0}}; }
KeyPress extended(int scan) { return {KeyCommand::none, 2, {0, scan}}; }
KeyPress command(KeyCommand c) { return {c, 0, {}}; }

}  // namespace

KeyPress map_key(SDL_Keycode key, uint16_t mod) {
  const bool ctrl = mod & KMOD_CTRL, alt = mod & KMOD_ALT, num = mod & KMOD_NUM;
  if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt) return command(KeyCommand::toggle_fullscreen);
  if (key == SDLK_F12) return command(KeyCommand::toggle_zoom);
  if (key >= SDLK_F1 && key <= SDLK_F10) return extended(59 + static_cast<int>(key - SDLK_F1));
  for (const Extended& e : kExtended) {
    if (key == e.key || (key == e.keypad && !num)) return extended(e.scan);
  }
  if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z) {
    if (key == SDLK_c) return command(KeyCommand::shutdown);
    return codes(1 + static_cast<int>(key - SDLK_a));
  }
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return codes(13);
    case SDLK_BACKSPACE: return codes(8);
    case SDLK_ESCAPE: return codes(27);
    case SDLK_TAB: return codes(9);
    default: return {};
  }
}

void map_text(const char* utf8, std::vector<int>& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    // One UTF-8 sequence; a broken one is skipped byte by byte.
    int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = length == 1 ? *p : *p & (0x7F >> length);
    int i = 1;
    for (; i < length && (p[i] & 0xC0) == 0x80; ++i) cp = cp << 6 | (p[i] & 0x3F);
    if (length == 0 || i < length) {
      ++p;
      continue;
    }
    p += length;
    if (cp >= 0x20 && cp < 0x7F) {
      out.push_back(static_cast<int>(cp));
    } else if (int code = term::key_from_unicode(cp)) {
      out.push_back(code);
    }
  }
}

}  // namespace pc::window

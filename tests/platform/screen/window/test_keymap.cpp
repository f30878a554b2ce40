// SDL's key and text events as PC key codes, as the terminal gives them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/screen/window/keymap.h"

namespace {

using namespace pc::window;

TEST(WindowKeys, KeyPressesGiveTheTerminalsCodes) {
  struct Case {
    SDL_Keycode key;
    uint16_t mod;
    std::vector<int> codes;
    KeyCommand command;
  } cases[] = {
      {SDLK_F1, 0, {0, 59}, KeyCommand::none},          {SDLK_F10, 0, {0, 68}, KeyCommand::none},
      {SDLK_F3, KMOD_LSHIFT, {0, 61}, KeyCommand::none}, {SDLK_UP, 0, {0, 72}, KeyCommand::none},
      {SDLK_DOWN, 0, {0, 80}, KeyCommand::none},        {SDLK_LEFT, 0, {0, 75}, KeyCommand::none},
      {SDLK_RIGHT, 0, {0, 77}, KeyCommand::none},       {SDLK_PAGEUP, 0, {0, 73}, KeyCommand::none},
      {SDLK_PAGEDOWN, 0, {0, 81}, KeyCommand::none},    {SDLK_HOME, 0, {0, 71}, KeyCommand::none},
      {SDLK_END, 0, {0, 79}, KeyCommand::none},         {SDLK_INSERT, 0, {0, 82}, KeyCommand::none},
      {SDLK_DELETE, 0, {0, 83}, KeyCommand::none},      {SDLK_RETURN, 0, {13}, KeyCommand::none},
      {SDLK_KP_ENTER, 0, {13}, KeyCommand::none},       {SDLK_BACKSPACE, 0, {8}, KeyCommand::none},
      {SDLK_ESCAPE, 0, {27}, KeyCommand::none},         {SDLK_TAB, 0, {9}, KeyCommand::none},
      // The keypad's cursor keys with Num Lock off; with it on they type digits.
      {SDLK_KP_8, 0, {0, 72}, KeyCommand::none},        {SDLK_KP_PERIOD, 0, {0, 83}, KeyCommand::none},
      {SDLK_KP_8, KMOD_NUM, {}, KeyCommand::none},
      // Ctrl with a letter; Ctrl+C asks for the shutdown.
      {SDLK_d, KMOD_LCTRL, {4}, KeyCommand::none},      {SDLK_a, KMOD_RCTRL, {1}, KeyCommand::none},
      {SDLK_z, KMOD_LCTRL, {26}, KeyCommand::none},     {SDLK_s, KMOD_LCTRL, {19}, KeyCommand::none},
      {SDLK_c, KMOD_LCTRL, {}, KeyCommand::shutdown},
      // The window's own keys.
      {SDLK_RETURN, KMOD_LALT, {}, KeyCommand::toggle_fullscreen},
      {SDLK_KP_ENTER, KMOD_RALT, {}, KeyCommand::toggle_fullscreen},
      {SDLK_F12, 0, {}, KeyCommand::toggle_zoom},
      // Text keys come as text events, not here.
      {SDLK_a, 0, {}, KeyCommand::none},                {SDLK_a, KMOD_LSHIFT, {}, KeyCommand::none},
      {SDLK_5, 0, {}, KeyCommand::none},                {SDLK_SPACE, 0, {}, KeyCommand::none},
      {SDLK_F11, 0, {}, KeyCommand::none},              {SDLK_LSHIFT, KMOD_LSHIFT, {}, KeyCommand::none},
  };
  for (const Case& c : cases) {
    KeyPress press = map_key(c.key, c.mod);
    EXPECT_EQ(std::vector<int>(press.codes, press.codes + press.count), c.codes) << c.key << " mod " << c.mod;
    EXPECT_EQ(press.command, c.command) << c.key << " mod " << c.mod;
  }
}

TEST(WindowKeys, TextGivesItsCp437Codes) {
  struct Case {
    const char* utf8;
    std::vector<int> codes;
  } cases[] = {
      {"a", {'a'}},
      {"X", {'X'}},
      {"0123456789", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}},
      {"-.,;<= ", {'-', '.', ',', ';', '<', '=', ' '}},
      {"~", {'~'}},
      {"é", {0x82}},
      {"°±µ", {0xF8, 0xF1, 0xE6}},
      {"€", {}},              // not in the code page
      {"a\x80" "b", {'a', 'b'}},  // a broken sequence is skipped
      {"\xE2\x82", {}},       // cut short
      {"\x7F", {}},
  };
  for (const Case& c : cases) {
    std::vector<int> out;
    map_text(c.utf8, out);
    EXPECT_EQ(out, c.codes) << c.utf8;
  }
}

}  // namespace

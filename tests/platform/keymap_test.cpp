#include "platform/keymap.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(KeyMap, DesktopKeysBecomeVirtualKeyCodes) {
  struct row {
    SDL_Keycode key;
    SDL_Scancode sc;
    bool numLock;
    std::uint16_t vk;
  };
  const row rows[] = {
      {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, false, 0x08},
      {SDLK_TAB, SDL_SCANCODE_TAB, false, 0x09},
      {SDLK_RETURN, SDL_SCANCODE_RETURN, false, 0x0D},
      {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, true, 0x0D},
      {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, false, 0x10},
      {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, false, 0x10},
      {SDLK_RCTRL, SDL_SCANCODE_RCTRL, false, 0x11},
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false, 0x1B},
      {SDLK_SPACE, SDL_SCANCODE_SPACE, false, 0x20},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, false, 0x21},
      {SDLK_END, SDL_SCANCODE_END, false, 0x23},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, false, 0x25},
      {SDLK_DOWN, SDL_SCANCODE_DOWN, false, 0x28},
      {SDLK_DELETE, SDL_SCANCODE_DELETE, false, 0x2E},
      {SDLK_0, SDL_SCANCODE_0, false, 0x30},
      {SDLK_9, SDL_SCANCODE_9, false, 0x39},
      {SDLK_a, SDL_SCANCODE_A, false, 0x41},
      {SDLK_z, SDL_SCANCODE_Z, false, 0x5A},
      {SDLK_KP_0, SDL_SCANCODE_KP_0, true, 0x60},
      {SDLK_KP_9, SDL_SCANCODE_KP_9, true, 0x69},
      {SDLK_KP_7, SDL_SCANCODE_KP_7, false, 0x24},  // Home without Num Lock
      {SDLK_KP_5, SDL_SCANCODE_KP_5, false, 0x0C},
      {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, true, 0x6E},
      {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, false, 0x6A},
      {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, false, 0x6B},
      {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, false, 0x6D},
      {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, false, 0x6F},
      {SDLK_F1, SDL_SCANCODE_F1, false, 0x70},
      {SDLK_F8, SDL_SCANCODE_F8, false, 0x77},
      {SDLK_F12, SDL_SCANCODE_F12, false, 0x7B},
      {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, false, 0xBA},
      {SDLK_EQUALS, SDL_SCANCODE_EQUALS, false, 0xBB},
      {SDLK_COMMA, SDL_SCANCODE_COMMA, false, 0xBC},
      {SDLK_MINUS, SDL_SCANCODE_MINUS, false, 0xBD},
      {SDLK_PERIOD, SDL_SCANCODE_PERIOD, false, 0xBE},
      {SDLK_SLASH, SDL_SCANCODE_SLASH, false, 0xBF},
      {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, false, 0xC0},
      {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, false, 0xDB},
      {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, false, 0xDC},
      {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, false, 0xDD},
      {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, false, 0xDE},
      // Layouts: AZERTY's A key is Q by meaning; a letter without a code goes by its position.
      {SDLK_q, SDL_SCANCODE_A, false, 0x51},
      {0xE9 /* é */, SDL_SCANCODE_2, false, 0x32},
  };
  for (const row& r : rows)
    EXPECT_EQ(platform::detail::VirtualKey(r.key, r.sc, r.numLock), r.vk) << SDL_GetKeyName(r.key);
}

TEST(KeyMap, KeysWithoutTextStillMakeTheirCharacters) {
  using platform::detail::ControlChar;
  EXPECT_EQ(ControlChar(0x08, false), 8);
  EXPECT_EQ(ControlChar(0x0D, false), 13);
  EXPECT_EQ(ControlChar(0x1B, true), 27);
  EXPECT_EQ(ControlChar(0x43, true), 3);  // Control-C is an ordinary key
  EXPECT_EQ(ControlChar(0x43, false), 0);
  EXPECT_EQ(ControlChar(0x70, true), 0);
}

}  // namespace

#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Spoken menus: a tree of menus built on demand, walked with ten navigation codes.
// Knows nothing of the game; it speaks and plays sounds only through callbacks.
namespace menu {

struct Menu;

// Builds a menu each time it is opened, so it always shows current contents.
using Opener = std::function<Menu()>;

struct Item {
  std::string Label{};                         // spoken first; finds the item again
  std::string Help{};                          // spoken by the help code
  Opener Open{};                               // leads to a submenu
  std::function<void()> Do{};                  // the item's action; speaks for itself
  std::function<std::string()> Value{};        // current value, spoken after the label
  std::function<std::string(int)> Change{};    // one step of -1 or +1; returns what to say
  std::string Soon{};                          // placeholder text for something not built yet
};

struct Menu {
  std::string Title;
  std::vector<Item> Items;
  std::string Intro;  // spoken once when the menu opens

  // Index of the first item with this label, or -1.
  int find(std::string_view label) const;
};

// Navigation sound codes handed to the sound callback.
enum class Sound : int { Move = 0, Wrap = 1, Open = 2, Back = 3, Change = 4 };

// Navigation codes.
enum Code : int {
  CodePrev = 0,
  CodeNext = 1,
  CodeFirst = 2,
  CodeLast = 3,
  CodeChoose = 4,
  CodeDown = 5,
  CodeUp = 6,
  CodeBack = 7,
  CodeHelp = 8,
  CodeAgain = 9,
};

// Windows virtual-key codes of the navigation keys.
namespace vk {
inline constexpr uint16_t Back = 8, Enter = 13, Escape = 27, Space = 32, PageUp = 33, PageDown = 34,
                          End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, F1 = 112;
}

// The one table every menu-like handler uses to turn a key into a navigation code.
std::optional<int> navCode(uint16_t virtualKey);

using SayFunc = std::function<void(const std::string&)>;
using SoundFunc = std::function<void(menu::Sound)>;

// One open menu on the navigator's stack.
struct frame {
  Menu m;
  Opener open;       // rebuilds it
  int i = 0;         // cursor
  std::string path;  // e.g. "Main menu/Settings/Sound"
};

struct Nav {
  SayFunc Say;        // must be set
  SoundFunc Sound;    // may be empty: silent navigation
  std::vector<frame> stack;  // root first, the menu shown last
  std::map<std::string, std::string> pos;  // menu path -> label last current there

  bool Key(int code);
  void Letter(char32_t c);
  void Open(const Opener& opener);
  bool Back();
  void Announce();
  std::string Describe() const;
  void Refresh();
  void RefreshRoot();
  void Select(std::string_view label);
  std::map<std::string, std::string> Positions() const { return pos; }
  void SetPositions(const std::map<std::string, std::string>& p);

  const std::string& Title() const { return top().m.Title; }
  int Depth() const { return static_cast<int>(stack.size()); }
  const Item* Current() const;
  frame& top() { return stack.back(); }
  const frame& top() const { return stack.back(); }
  void remember();
  void sound(menu::Sound s) const;

 private:
  void move(int to, menu::Sound s);
  void say(const std::string& text) const { Say(text); }
};

// A navigator over the root menu built by the opener; the caller then sets Sound.
Nav New(const Opener& root, SayFunc say);

// Reads a list of texts part by part (the tutorial).
struct Pages {
  std::string Title;
  std::vector<std::string> Parts;
  SayFunc Say;
  int i = 0;

  void Start();
  // Returns true when the reader is finished.
  bool Key(int code);

 private:
  void speak() const;
};

}  // namespace menu

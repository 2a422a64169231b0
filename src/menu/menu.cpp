#include "menu/menu.h"

#include <fmt/format.h>

namespace menu {

namespace {

// Leading code point of UTF-8 text, after spaces; 0 when there is none.
char32_t firstChar(std::string_view s) {
  size_t k = s.find_first_not_of(" \t\n\r\v\f");
  if (k == std::string_view::npos) return 0;
  auto c = static_cast<unsigned char>(s[k]);
  size_t extra = (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 0;
  if (extra == 0 || k + extra >= s.size()) return c;  // ASCII, or a broken sequence
  char32_t cp = c & (0x3F >> extra);
  for (size_t j = 1; j <= extra; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[k + j]) & 0x3F);
  return cp;
}

char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
char32_t upper(char32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Cursor after a rebuild: on the noted label, else the same index, else the first item.
int placeCursor(const Menu& m, const std::optional<std::string>& label, int i) {
  if (label) {
    int k = m.find(*label);
    if (k >= 0) return k;
  }
  if (i >= 0 && i < static_cast<int>(m.Items.size())) return i;
  return 0;
}

void rebuild(frame& f) {
  std::optional<std::string> label;
  if (f.i >= 0 && f.i < static_cast<int>(f.m.Items.size())) label = f.m.Items[f.i].Label;
  Opener open = f.open;  // the opener may live in the menu being replaced
  f.m = open();
  f.i = placeCursor(f.m, label, f.i);
}

}  // namespace

int Menu::find(std::string_view label) const {
  for (size_t k = 0; k < Items.size(); ++k)
    if (Items[k].Label == label) return static_cast<int>(k);
  return -1;
}

std::optional<int> navCode(uint16_t key) {
  switch (key) {
    case vk::Up: return CodePrev;
    case vk::Down: return CodeNext;
    case vk::PageUp:
    case vk::Home: return CodeFirst;
    case vk::PageDown:
    case vk::End: return CodeLast;
    case vk::Enter: return CodeChoose;
    case vk::Left: return CodeDown;
    case vk::Right: return CodeUp;
    case vk::Back:
    case vk::Escape: return CodeBack;
    case vk::F1: return CodeHelp;
    case vk::Space: return CodeAgain;
    default: return std::nullopt;
  }
}

Nav New(const Opener& root, SayFunc say) {
  Nav n;
  n.Say = std::move(say);
  frame f;
  f.open = root;
  f.m = root();
  f.path = f.m.Title;
  n.stack.push_back(std::move(f));
  return n;
}

const Item* Nav::Current() const {
  const frame& f = top();
  if (f.i < 0 || f.i >= static_cast<int>(f.m.Items.size())) return nullptr;
  return &f.m.Items[f.i];
}

void Nav::remember() {
  frame& f = top();
  if (const Item* it = Current()) pos[f.path] = it->Label;
}

void Nav::sound(menu::Sound s) const {
  if (Sound) Sound(s);
}

std::string Nav::Describe() const {
  const frame& f = top();
  const Item* it = Current();
  if (!it) return "Nothing here yet";
  std::string text = it->Label;
  if (it->Value) {
    std::string v = it->Value();
    if (!v.empty()) text += ", " + v;
  }
  if (!it->Soon.empty()) text += ", coming soon";
  return fmt::format("{}, {} of {}", text, f.i + 1, f.m.Items.size());
}

void Nav::Announce() { say(fmt::format("{}. {}.", top().m.Title, Describe())); }

void Nav::move(int to, menu::Sound s) {
  top().i = to;
  remember();
  sound(s);
  say(Describe());
}

bool Nav::Key(int code) {
  if (code < 0 || code > 9) return true;
  if (code == CodeBack) return Back();
  frame& f = top();
  int n = static_cast<int>(f.m.Items.size());
  if (n == 0) {
    say("Nothing here yet. Escape goes back.");
    return true;
  }
  switch (code) {
    case CodePrev:
      move((f.i + n - 1) % n, f.i == 0 ? Sound::Wrap : Sound::Move);
      break;
    case CodeNext:
      move((f.i + 1) % n, f.i == n - 1 ? Sound::Wrap : Sound::Move);
      break;
    case CodeFirst: move(0, Sound::Move); break;
    case CodeLast: move(n - 1, Sound::Move); break;
    case CodeChoose: {
      remember();
      // Copies: an action may rebuild or close the menu that holds it.
      Item it = f.m.Items[f.i];
      if (it.Open) {
        Open(it.Open);
      } else if (it.Do) {
        it.Do();
      } else if (it.Change) {
        say(it.Label + ". Left and Right Arrow change it.");
      } else if (!it.Soon.empty()) {
        say(it.Soon);
      }
      break;
    }
    case CodeDown:
    case CodeUp: {
      auto change = f.m.Items[f.i].Change;
      if (change) {
        sound(Sound::Change);
        say(change(code == CodeDown ? -1 : +1));
      } else {
        say(Describe() + ". Left and Right Arrow change settings only.");
      }
      break;
    }
    case CodeHelp: {
      const Item& it = f.m.Items[f.i];
      say(!it.Help.empty() ? it.Help : !it.Soon.empty() ? it.Soon : it.Label + ".");
      break;
    }
    case CodeAgain: Announce(); break;
  }
  return true;
}

void Nav::Letter(char32_t c) {
  c = lower(c);
  frame& f = top();
  int n = static_cast<int>(f.m.Items.size());
  for (int k = 1; k <= n; ++k) {
    int j = (f.i + k) % n;
    if (c != 0 && lower(firstChar(f.m.Items[j].Label)) == c) {
      move(j, Sound::Move);
      return;
    }
  }
  say(fmt::format("Nothing starts with {}.", utf8(upper(c))));
}

void Nav::Open(const Opener& opener) {
  frame f;
  f.open = opener;
  f.m = opener();
  f.path = top().path + "/" + f.m.Title;
  auto p = pos.find(f.path);
  f.i = 0;
  if (p != pos.end()) f.i = std::max(0, f.m.find(p->second));
  stack.push_back(std::move(f));
  sound(Sound::Open);
  const frame& t = top();
  std::string intro = t.m.Intro.empty() ? "" : t.m.Intro + " ";
  say(fmt::format("{}. {}{}.", t.m.Title, intro, Describe()));
}

bool Nav::Back() {
  if (stack.size() < 2) return false;
  stack.pop_back();
  sound(Sound::Back);
  Announce();
  return true;
}

void Nav::Refresh() { rebuild(top()); }

void Nav::RefreshRoot() {
  if (!stack.empty()) rebuild(stack.front());
}

void Nav::Select(std::string_view label) {
  frame& f = top();
  f.i = placeCursor(f.m, std::string(label), f.i);
  remember();
}

void Nav::SetPositions(const std::map<std::string, std::string>& p) {
  for (const auto& [path, label] : p) pos[path] = label;
  for (frame& f : stack) {
    auto it = pos.find(f.path);
    f.i = placeCursor(f.m, it == pos.end() ? std::nullopt : std::optional(it->second), f.i);
  }
}

void Pages::speak() const {
  std::string text = i >= 0 && i < static_cast<int>(Parts.size()) ? Parts[i] : "";
  Say(fmt::format("{}, part {} of {}. {}", Title, i + 1, Parts.size(), text));
}

void Pages::Start() {
  i = 0;
  speak();
}

bool Pages::Key(int code) {
  int n = static_cast<int>(Parts.size());
  switch (code) {
    case CodePrev:
    case CodeDown:
      if (i > 0) --i;
      speak();
      return false;
    case CodeNext:
    case CodeChoose:
    case CodeUp:
      if (i >= n - 1) return true;
      ++i;
      speak();
      return false;
    case CodeFirst:
      i = 0;
      speak();
      return false;
    case CodeBack: return true;
    case CodeHelp:
    case CodeAgain: speak(); return false;
    default: return false;
  }
}

}  // namespace menu

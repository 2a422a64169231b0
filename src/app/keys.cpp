// The key dispatch: every key event from the key reader, under the application lock, offered to
// the open mode first and to the engine stand last.
#include <fmt/format.h>

#include "app/app.h"

namespace app {

namespace {
constexpr uint16_t vkShift = 16, vkSpace = 32, vkUp = 38, vkDown = 40, vkN = 78, vkF8 = 119;
}

void App::dispatchKeys(platform::KeyQueue& keys) {
  while (auto k = keys.Take()) keyEvent(*k);
}

void App::keyEvent(const platform::KeyPress& k) {
  std::unique_lock l(mu);
  if (k.VK == 0) {
    // The window lost the focus: every key counts as released.
    held.clear();
    gas = 0;
    return;
  }
  bool wasDown = held.count(k.VK) && held[k.VK];
  held[k.VK] = k.Down;
  auto isHeld = [&](uint16_t vk) { return held.count(vk) && held[vk]; };
  if (drv.on && k.Down != wasDown) event(fmt::format("key {:#x} {}", k.VK, k.Down ? "down" : "up"));

  if (loading) {
    if (k.Down && !wasDown) speak("Still loading.");
    gas = 0;
    return;
  }
  // Keys that waited in the queue while a load held the lock were pressed for the old car: they
  // are tracked as held, but none of them acts, and the first fresh press hears why.
  bool stale = staleKeys > 0;
  if (stale) {
    staleKeys--;
    if (k.Down && !wasDown && !staleSpoken) {
      staleSpoken = true;
      speak("Still loading.");
    }
  }
  bool modal = ed || ctl.wiz || ctl.set || inMenu || tut || tun.open;
  bool driveEvent = drv.on && !modal;

  bool wanted = !modal && isHeld(vkN);
  if (wanted != nitrous) {
    nitrous = wanted;
    doCmd([wanted](pista::Sim& s) { s.SetNitrous(wanted); });
    if (wanted && k.Down && !(features & 4)) speak("This engine has no nitrous kit.");
  }

  if (driveEvent && (isHeld(vkSpace) || isHeld(vkUp)))
    gas = isHeld(vkShift) ? 0.3 : 1;
  else if ((isHeld(vkSpace) && !ctl.wiz && !inMenu && !tut) || (isHeld(vkUp) && !modal))
    gas = 1;
  else if (!modal && !driveEvent && isHeld(vkDown))
    gas = 0.25;
  else
    gas = 0;

  if (!k.Down || stale) return;
  if (wasDown && !(modal && isRepeatable(k.VK))) return;

  if (k.VK >= 120 && k.VK <= 123) return toneKey(k.VK);
  if (k.VK == vkF8) return soundTestKey();
  if (entry) {
    entryKey(k);
    return;
  }
  if (replayOn.load()) {
    replayKey(k);
    return;
  }
  if (tun.open) {
    tuningKey(k);
    return;
  }
  if (tut) {
    tutorialKey(k);
    return;
  }
  if (ctl.wiz) {
    wizardKey(k);
    return;
  }
  if (ctl.set) {
    bool handled = clutchSettingsKey(k);
    if (handled) {
      if (!ctl.set && inMenu && nav) nav->Announce();
      return;
    }
  }
  if (inMenu) {
    menuKey(k);
    return;
  }
  if (ed) {
    editorKey(k);
    return;
  }
  if (driveEvent && driveKey(k)) return;
  key(k);
}

}  // namespace app

// The game controllers in the game: their start, each tick's read, rumble, and the clutch settings
// dialog, whose changes reach the strip's clutch models at once and are kept.
#include "app/app.h"
#include "app/folders.h"
#include "controls/sdl_source.h"
#include "controls/xbox.h"

namespace app {

namespace {
constexpr uint16_t vkEnter = 13, vkEscape = 27, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40;
}

void App::startControls() {
  std::filesystem::path file = controlsPath(dir, prog);
  auto [m, err] = ::controls::Load(file);
  if (!err.empty()) speak("The controller settings file could not be read, so the keyboard is used.");
  ctl.m = m;
  ctl.base = m.Settings.ClutchRelease;
  ctl.r = ::controls::Reader{.M = ctl.m};
  ctl.p = std::make_unique<::controls::Poller>(opts.controllerSource ? opts.controllerSource()
                                                                      : ::controls::NewSDLSource());
  ctl.p->Start();
  auto snap = ctl.p->Snapshot();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && ctl.m.Empty()) {
    auto laid = ::controls::AutoSetup(*snap);
    if (!laid) return;
    laid->m.Settings = ctl.m.Settings;
    ctl.m = laid->m;
    ctl.r.M = ctl.m;
    (void)ctl.m.Save(file);
    speak(laid->text);
    return;
  }
  auto missing = ctl.m.Missing(*snap);
  if (missing.empty()) return;
  std::string names;
  for (size_t i = 0; i < missing.size(); i++) names += (i ? ", " : "") + missing[i];
  speak("Controller not found: " + names + ". The keyboard still works.");
}

controls App::readControls() {
  if (!ctl.p) return controls{};
  auto snap = ctl.p->Snapshot();
  // The setup wizard takes the controllers while it runs; the car gets none.
  if (ctl.wiz) {
    ctl.wiz->Feed(snap);
    wizardDone();
    return controls{};
  }
  ctl.last = ctl.r.Read(*snap);
  return ctl.last;
}

void App::rumble(std::chrono::nanoseconds length, double low, double high) {
  if (ctl.p) ctl.p->Rumble(length, low, high);
}

void App::openClutchSettings(bool fromMenu) {
  ctl.set = true;
  ctl.setSel = ::controls::ReleaseTime;
  std::string text = "Clutch settings. Up and Down pick, Left and Right change, Escape closes. " +
                     clutchSettings().Describe(::controls::ReleaseTime);
  if (fromMenu)
    say(text);
  else
    speak(text);
}

std::string App::clutchChange(int setting, int direction) {
  ::controls::Settings s = clutchSettings();
  std::string text = s.Adjust(setting, direction);
  bool keepInMapping = true;
  if (setting == ::controls::ReleaseTime) {
    if (spec && spec->Drivetrain) {
      // The car's own let-out time: kept with the car when the player saves it.
      spec->Drivetrain->ClutchRelease = s.ClutchRelease;
      dtChanged = true;
      keepInMapping = false;
    } else {
      ctl.base = s.ClutchRelease;
    }
  }
  if (keepInMapping) {
    ctl.m.Settings = s;
    ctl.m.Settings.ClutchRelease = ctl.base;
    ctl.r.M.Settings = ctl.m.Settings;
    (void)ctl.m.Save(controlsPath(dir, prog));
  }
  if (drv.kb) drv.kb->Apply(s);
  if (drv.ac) drv.ac->Bite = s.BitePoint;
  return text;
}

bool App::clutchSettingsKey(const platform::KeyPress& k) {
  if (!ctl.set) return false;
  switch (k.VK) {
    case vkEnter:
    case vkEscape:
      ctl.set = false;
      speak("Clutch settings closed.");
      return true;
    case vkDown:
    case vkUp:
      ctl.setSel = (ctl.setSel + (k.VK == vkDown ? 1 : 2)) % 3;
      speak(clutchSettings().Describe(ctl.setSel));
      return true;
    case vkRight:
    case vkLeft:
      speak(clutchChange(ctl.setSel, k.VK == vkRight ? 1 : -1));
      return true;
    default:
      return false;
  }
}

}  // namespace app

// The controller setup wizard in the game: its openers, its keys, and the mapping it leaves behind.
// The wizard is touched only under the application lock: by the keys here and by the tick's read.
#include "app/app.h"
#include "app/folders.h"

namespace app {

void App::startWizard() {
  if (!ctl.p) return;
  ctl.p->Rescan();
  auto snap = ctl.p->Snapshot();
  ctl.wiz = std::make_unique<::controls::Wizard>(
      ::controls::NewWizard(snap, &ctl.m, [this](const std::string& text) { speak(text); }));
  ctl.wiz->Rescan = [p = ctl.p.get()] { p->Rescan(); };
}

bool App::wizardKey(const platform::KeyPress& k) {
  if (!ctl.wiz) return false;
  auto action = ::controls::wizardActionOf(k.VK);
  if (!action) {
    speak("Controller setup. R repeats, Escape cancels.");
    return true;
  }
  ctl.wiz->Key(*action);
  wizardDone();
  return true;
}

void App::wizardDone() {
  if (!ctl.wiz || !ctl.wiz->Done()) return;
  if (ctl.wiz->Saved()) {
    ::controls::Mapping m = ctl.wiz->m;
    // The clutch settings in force now, which the dialog may have changed while the wizard ran.
    m.Settings = ctl.m.Settings;
    auto saved = m.Save(controlsPath(dir, prog));
    if (!saved) speak("Could not save the controller settings. " + saved.error());
    ctl.m = std::move(m);
    ctl.r = ::controls::Reader{.M = ctl.m};
  }
  ctl.wiz.reset();
}

}  // namespace app

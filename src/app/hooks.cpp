// The core's calls into the strip, the dyno, tuning, career and controllers. What the core itself
// needs of them is here; the rest stays with the subsystems that own them.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cmath>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/format_number.h"

namespace app {

void App::blowUp() {
  if (spec) blown[spec->Name] = true;
  running = false;
  cranking = time_point{};
  gas = 0;
  doCmd([](pista::Sim& s) {
    s.SetIgnition(false);
    s.SetStarter(false);
    s.SetNitrous(false);
  });
  if (cue) cue->noise(false, 0.5, 1.2);
  // The cue synthesiser has its own lock; only the message needs the application's.
  auto* c = cue.get();
  timers.after(std::chrono::milliseconds(60), [c] {
    if (c) c->noise(true, 0.9, 0.35);
  });
  timers.after(std::chrono::milliseconds(120), [c] {
    if (c) c->noise(false, 0.35, 0.6);
  });
  timers.after(std::chrono::milliseconds(900), [this] {
    std::lock_guard l(mu);
    speak(std::string("The engine blew up: the damage passed the limit. It won't run until it is rebuilt: ") +
          (cr.on ? "Career menu, Vuveru, Repairs." : "Shift K."));
  });
  event("engine blew up");
}


}  // namespace app

namespace app {

void App::notYet(const std::string& what, bool plural) {
  say(what + (plural ? " are" : " is") + " not in this version of Vantory yet.");
}

}  // namespace app

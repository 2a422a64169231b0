// The engine stand's own keys: the keys no open mode took.
#include "app/app.h"

namespace app {

void App::key(const platform::KeyPress& k) {
  switch (k.VK) {
    case 13:  // Enter
      if (running) {
        running = false;
        cranking = time_point{};
        doCmd([](pista::Sim& s) {
          s.SetStarter(false);
          s.SetIgnition(false);
        });
        say("Engine off.");
      } else {
        bool refused = spec && blown.count(spec->Name);
        start();
        if (!refused) say("Starting the engine.");
      }
      return;
    case 27:  // Escape
      toMenu();
      return;
    default:
      return;
  }
}

void App::soundTestKey() {
  if (!cur.load()) speak("No engine loaded.");
}

bool App::entryKey(const platform::KeyPress&) { return false; }

void App::saveGameFile() {}

}  // namespace app

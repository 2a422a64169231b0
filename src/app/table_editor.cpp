// The table editor's keys: the overlay hands it every key while it is open. It edits the running
// tune's table in place, so the next tick's step reads the change; every change is saved.
#include "app/app.h"

namespace app {

namespace {

constexpr uint16_t vkBack = 8, vkEnter = 13, vkEscape = 27, vkSpace = 32, vkPageUp = 33, vkPageDown = 34, vkEnd = 35,
                   vkHome = 36, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkPadMinus = 109, vkMinus = 189,
                   vkPadPeriod = 110, vkPeriod = 190, vkF1 = 112, vkOpenBracket = 219, vkCloseBracket = 221;

constexpr const char* gridHelp =
    "Arrows move: across is RPM, down is boost. Left and Right brackets change the cell; with Shift the whole row, "
    "with Control the whole column, with both the whole table. Type a number and Enter. Home and End go to the first "
    "and last RPM, Page Up and Page Down to the first and last boost. Space says where you are. Escape goes back.";

}  // namespace

void App::openGrid(ecu::Table& t, const std::string& name, const std::string& unit, double step, double lo,
                   double hi) {
  ecu::Grid g;
  g.T = &t;
  g.Name = name;
  g.Unit = unit;
  g.Step = step;
  g.Min = lo;
  g.Max = hi;
  tun.gridTune = ecu.tune;
  tun.grid = std::move(g);
  say(tun.grid->Where() +
      " Arrows move, brackets change: with Shift the whole row, with Control the whole column, with both the whole "
      "table. Type a number and Enter to set it. Escape goes back.");
}

void App::gridKey(const platform::KeyPress& k) {
  ecu::Grid& g = *tun.grid;
  const int scope = k.Shift && k.Ctrl ? 3 : k.Shift ? 1 : k.Ctrl ? 2 : 0;
  switch (k.VK) {
    case vkBack:
      if (g.Typing()) say(g.ClearTyped());
      return;
    case vkEnter: {
      std::string reply = g.Enter();
      saveTune();
      return say(reply);
    }
    case vkEscape:
      tun.grid.reset();
      tun.gridTune.reset();
      saveTune();
      return say("Saved. " + tun.nav->Describe());
    case vkSpace: return say(g.Where());
    case vkPageUp: return say(g.Jump(true, false));
    case vkPageDown: return say(g.Jump(true, true));
    case vkHome: return say(g.Jump(false, false));
    case vkEnd: return say(g.Jump(false, true));
    case vkLeft: return say(g.Move(0, -1));
    case vkRight: return say(g.Move(0, 1));
    case vkUp: return say(g.Move(-1, 0));
    case vkDown: return say(g.Move(1, 0));
    case vkPadMinus:
    case vkMinus:
      // A minus only leads a number; later it adds nothing, and the voice is quietened.
      if (g.Typing()) return say("");
      g.typed.push_back('-');
      return say("-");
    case vkPadPeriod:
    case vkPeriod:
      g.typed += '.';
      return say(".");
    case vkF1: return say(gridHelp);
    case vkOpenBracket:
    case vkCloseBracket: {
      std::string reply = g.Change(k.VK == vkOpenBracket ? -1 : 1, scope);
      say(reply);
      return saveTune();
    }
    default: break;
  }
  char digit = k.VK >= '0' && k.VK <= '9' ? char(k.VK) : k.VK >= 96 && k.VK <= 105 ? char('0' + (k.VK - 96)) : 0;
  if (!digit) return;
  g.typed += digit;
  say(std::string(1, digit));
}

}  // namespace app

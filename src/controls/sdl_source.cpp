/*
 * Builds a source whose functions share one state object and serve the poll thread through SDL. A
 * scan opens each joystick the poller does not know yet, as a game controller or a plain joystick,
 * and returns a record whose priv pointer owns the open handle. Later reads and rumble go through
 * that handle, and readings are scaled to 0 to 1 for both kinds. After close, scan, read and
 * rumble do nothing, and the records have to be released before it.
 */
#include "controls/sdl_source.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>

#include "controls/xbox.h"
#include "platform/sdl_init.h"

namespace controls {

namespace {

// A device's open handle; closed with the last copy of its record, on the poll thread.
struct sdlDev {
  // For a game pad this is borrowed from gc, which is why the destructor closes one of the two and
  // not both.
  SDL_Joystick* js = nullptr;
  SDL_GameController* gc = nullptr;
  int nAxes = 0, nButtons = 0, nHats = 0;
  ~sdlDev() {
    if (gc)
      SDL_GameControllerClose(gc);
    else if (js)
      SDL_JoystickClose(js);
  }
};

struct sdlState {
  sdlOptions o;
  // False when SDL could not start and again after close; scan, read and rumble check it before
  // they call SDL.
  bool up = false;
  Uint64 lastUpdate = 0;
  // SDL reads the devices in its update; every read of one poll shares one.
  void update(bool always) {
    // Reads within the same millisecond share one update. A poll that runs over into the next
    // millisecond just updates once more.
    Uint64 t = SDL_GetTicks64();
    if (always || t != lastUpdate) SDL_JoystickUpdate();
    lastUpdate = t;
  }
};

// Reading i comes from entry i and is published beside name i of padAxisNames(). readDevice also
// relies on the positions: 0 and 1 are triggers, 3 and 5 are the vertical stick axes.
constexpr SDL_GameControllerAxis padAxes[] = {SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
                                              SDL_CONTROLLER_AXIS_LEFTX,       SDL_CONTROLLER_AXIS_LEFTY,
                                              SDL_CONTROLLER_AXIS_RIGHTX,      SDL_CONTROLLER_AXIS_RIGHTY};
// The order fixes the button numbers that a mapping stores, and readDevice expects exactly 14
// entries.
constexpr SDL_GameControllerButton padButtons[] = {
    SDL_CONTROLLER_BUTTON_A,          SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,          SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,      SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_DPAD_UP,    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,  SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

// Spreads the whole 16-bit range over 0 to 1: -32768 gives 0 and 32767 gives 1. A centred 0 gives
// slightly more than 0.5, since the range has one more step below zero than above.
double stick(Sint16 v) { return (double(v) + 32768) / 65535; }

std::string trimmed(const char* s) {
  // SDL can return a null name, which becomes an empty string here.
  std::string t = s ? s : "";
  auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!t.empty() && space((unsigned char)t.back())) t.pop_back();
  size_t i = 0;
  while (i < t.size() && space((unsigned char)t[i])) i++;
  return t.substr(i);
}

std::optional<srcDevice> openPad(int index, SDL_JoystickID id) {
  SDL_GameController* gc = SDL_GameControllerOpen(index);
  if (!gc) return std::nullopt;
  auto priv = std::make_shared<sdlDev>();
  priv->gc = gc;
  priv->js = SDL_GameControllerGetJoystick(gc);
  srcDevice d;
  d.kind = GamePad;
  // The index is only a place in SDL's current list and shifts as devices come and go. The
  // instance id stays with the device while it is connected, so it serves as the slot.
  d.slot = id;
  d.name = padName(SDL_JoystickGetDeviceType(index));
  d.axisNames = padAxisNames();
  d.buttonNames = padButtonNames();
  d.priv = std::move(priv);
  return d;
}

std::optional<srcDevice> openStick(int index, SDL_JoystickID id) {
  SDL_Joystick* js = SDL_JoystickOpen(index);
  if (!js) return std::nullopt;
  auto priv = std::make_shared<sdlDev>();
  priv->js = js;
  // SDL reports a failed count as a negative number, which would become a huge size once cast for
  // resize.
  priv->nAxes = std::max(0, SDL_JoystickNumAxes(js));
  priv->nButtons = std::max(0, SDL_JoystickNumButtons(js));
  priv->nHats = std::max(0, SDL_JoystickNumHats(js));
  srcDevice d;
  d.kind = Joystick;
  d.slot = id;
  d.name = trimmed(SDL_JoystickName(js));
  if (d.name.empty()) d.name = fmt::format("Game controller {}", index + 1);
  static const char letters[] = "XYZRUV";
  // The first six axes get letters and later ones numbers: index 0 is "axis X", index 5 is "axis
  // V" and index 6 is "axis 7".
  for (int i = 0; i < priv->nAxes; i++)
    d.axisNames.push_back(i < 6 ? fmt::format("axis {}", letters[i]) : fmt::format("axis {}", i + 1));
  for (int i = 0; i < priv->nButtons; i++) d.buttonNames.push_back(fmt::format("button {}", i + 1));
  // Hat directions follow the real buttons, four to a hat, in the order readDevice fills them.
  // With 10 buttons, "hat 2 left" is index 10 + 4 + 3 = 17.
  for (int h = 0; h < priv->nHats; h++)
    for (const char* dir : {"up", "right", "down", "left"})
      d.buttonNames.push_back(h == 0 ? fmt::format("hat {}", dir) : fmt::format("hat {} {}", h + 1, dir));
  d.priv = std::move(priv);
  return d;
}

// False means the device can no longer be read, and the poller then drops it from its list.
bool readDevice(sdlState& st, const srcDevice& d, std::vector<double>& axes, std::vector<bool>& buttons) {
  auto* p = static_cast<sdlDev*>(d.priv.get());
  if (!st.up || !p || !p->js) return false;
  st.update(false);
  if (!SDL_JoystickGetAttached(p->js)) return false;
  if (p->gc) {
    axes.resize(6);
    buttons.resize(14);
    for (int i = 0; i < 6; i++) {
      Sint16 v = SDL_GameControllerGetAxis(p->gc, padAxes[i]);
      if (i < 2)
        axes[size_t(i)] = std::clamp(double(v) / 32767, 0.0, 1.0);
      else if (i == 3 || i == 5)
        // SDL counts a stick pushed up as negative; the pad layout reads up as 1.
        axes[size_t(i)] = std::clamp((32767 - double(v)) / 65535, 0.0, 1.0);
      else
        axes[size_t(i)] = stick(v);
    }
    for (int i = 0; i < 14; i++) buttons[size_t(i)] = SDL_GameControllerGetButton(p->gc, padButtons[i]) != 0;
    return true;
  }
  axes.resize(size_t(p->nAxes));
  buttons.resize(size_t(p->nButtons + 4 * p->nHats));
  for (int i = 0; i < p->nAxes; i++) axes[size_t(i)] = stick(SDL_JoystickGetAxis(p->js, i));
  for (int i = 0; i < p->nButtons; i++) buttons[size_t(i)] = SDL_JoystickGetButton(p->js, i) != 0;
  for (int h = 0; h < p->nHats; h++) {
    // The hat value is a set of bits, so a diagonal such as up and right presses two of the four
    // buttons at once.
    Uint8 v = SDL_JoystickGetHat(p->js, h);
    size_t at = size_t(p->nButtons + 4 * h);
    buttons[at] = (v & SDL_HAT_UP) != 0;
    buttons[at + 1] = (v & SDL_HAT_RIGHT) != 0;
    buttons[at + 2] = (v & SDL_HAT_DOWN) != 0;
    buttons[at + 3] = (v & SDL_HAT_LEFT) != 0;
  }
  return true;
}

}  // namespace

std::string padName(int type) {
  switch (type) {
    case SDL_JOYSTICK_TYPE_WHEEL: return "Xbox wheel";
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return "Xbox arcade stick";
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return "Xbox flight stick";
    default: return "Xbox controller";
  }
}

Source NewSDLSource(sdlOptions o) {
  // Each function of the source holds a shared pointer to this state, so it lives as long as the
  // last of them.
  auto st = std::make_shared<sdlState>();
  st->o = o;
  // The poll thread updates the devices itself: the window's event pump leaves them alone, and no
  // controller event piles up in the window's queue. Input counts while another window has the
  // focus, as a screen reader's often does.
  st->up = platform::InitSDLSubsystem(SDL_INIT_GAMECONTROLLER, {{SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0"},
                                                                {SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1"}});
  if (st->up) {
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
  }
  Source s;
  s.close = [st] {
    if (!st->up) return;
    // Cleared so that a second close does not quit the subsystem again.
    st->up = false;
    platform::QuitSDLSubsystem(SDL_INIT_GAMECONTROLLER);
  };
  s.read = [st](const srcDevice& d, std::vector<double>& axes, std::vector<bool>& buttons) {
    return readDevice(*st, d, axes, buttons);
  };
  s.rumble = [st](const srcDevice& d, double low, double high) {
    auto* p = static_cast<sdlDev*>(d.priv.get());
    if (!st->up || !p || !p->gc) return;
    // Clamping comes before the cast because a strength above 1 would not fit in 16 bits; 1
    // becomes 65535.
    auto strength = [](double v) { return Uint16(std::clamp(v, 0.0, 1.0) * 65535); };
    // A rumble lapses by itself should the polls stop resending it.
    SDL_GameControllerRumble(p->gc, strength(low), strength(high), 250);
  };
  s.scan = [st](bool, const std::function<bool(int, int64_t)>& known) {
    std::vector<srcDevice> found;
    if (!st->up) return found;
    // SDL looks for devices afresh at every update, so a deep scan asks no more of it.
    st->update(true);
    int n = SDL_NumJoysticks();
    for (int i = 0; i < n; i++) {
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
      // The id is checked under both kinds, so a joystick already open as either one is not opened
      // a second time.
      if (id < 0 || known(Joystick, id) || known(GamePad, id)) continue;
      if (st->o.virtualOnly && !SDL_JoystickIsVirtual(i)) continue;
      auto d = SDL_IsGameController(i) ? openPad(i, id) : openStick(i, id);
      // A device that fails to open is left out and stays unknown, so the next scan tries it
      // again.
      if (d) found.push_back(std::move(*d));
    }
    return found;
  };
  return s;
}

std::unique_ptr<Poller> NewPoller(sdlOptions o) { return std::make_unique<Poller>(NewSDLSource(o)); }

}  // namespace controls

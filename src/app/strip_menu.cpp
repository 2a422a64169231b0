// Settings, Drag strip: every strip setting with its spoken value, changed with the arrows and
// kept in "game.txt" at once.
#include <chrono>

#include "app/app.h"

namespace app {

namespace {

constexpr const char* treeVolNames[] = {"quiet", "medium", "loud", "very loud"};
constexpr const char* otherNames[] = {"empty", "computer racer", "ghost of your best run"};
constexpr const char* skillNames[] = {"rookie", "club racer", "pro"};
constexpr const char* raceTypeNames[] = {"heads-up", "bracket"};
constexpr const char* laneNames[] = {"left", "right"};
constexpr const char* lengthNames[] = {"Quarter mile", "1000 feet", "Eighth mile"};

template <size_t N>
std::string nameOf(const char* const (&names)[N], int i) {
  return names[(i >= 0 && size_t(i) < N) ? size_t(i) : 0];
}

// Right Arrow on the last value goes to the first, Left Arrow on the first to the last.
template <size_t N>
void cycle(int& value, int step, const char* const (&)[N]) {
  const int n = int(N);
  value = ((std::clamp(value, 0, n - 1) + step) % n + n) % n;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

}  // namespace

menu::Menu App::stripMenu() {
  // Every change is saved whole at once, as the player hears it.
  auto saved = [this](std::function<std::string(int)> change) {
    return [this, change](int step) {
      std::string said = change(step);
      saveGameFile();
      return said;
    };
  };
  menu::Menu m;
  m.Title = "Drag strip";
  m.Items.push_back(venueSetting());
  m.Items.push_back(
      {.Label = "Christmas tree",
       .Help = "Pro tree: all three ambers at once, then green four tenths of a second later, as in NHRA pro classes, "
               "Pro Mod and the World Cup Finals; a perfect reaction time is .000. Sportsman tree: the ambers one at a "
               "time, half a second apart, then green half a second after the last, as in bracket racing; a perfect "
               "reaction time is .500. Off: no tree, leave when you like.",
       .Value = [this] { return std::string(treeName(strip.tree)); },
       .Change = saved([this](int step) {
         strip.tree = ((std::clamp(strip.tree, 0, 2) + step) % 3 + 3) % 3;
         return std::string(treeName(strip.tree)) + ".";
       })});
  m.Items.push_back({.Label = "Tree volume",
                     .Help = "How loud the staging beeps, the tree and the red light buzzer are over the engine: "
                             "quiet, medium, loud or very loud. Each change plays an amber and a green so you can "
                             "hear it.",
                     .Value = [this] { return nameOf(treeVolNames, strip.treeVol); },
                     .Change = saved([this](int step) {
                       cycle(strip.treeVol, step, treeVolNames);
                       treeVolumeSample();
                       return nameOf(treeVolNames, strip.treeVol) + ".";
                     })});
  m.Items.push_back({.Label = "Other lane",
                     .Help = "Who races you: empty, a computer racer, or a ghost of your best clean pass in this car "
                             "at this race length. You hear the other car in its lane, in 3D on headphones.",
                     .Value = [this] { return nameOf(otherNames, strip.other); },
                     .Change = saved([this](int step) {
                       cycle(strip.other, step, otherNames);
                       solo = false;
                       syncOpponent();
                       return nameOf(otherNames, strip.other) + ".";
                     })});
  m.Items.push_back(
      {.Label = "Computer racer",
       .Help = "First, closest to your car: the racer whose time is nearest your best clean time in your car at this "
               "race length, so you are evenly matched; it changes as you get quicker. Then made-up drivers in "
               "real-world classes, slowest first: a street pickup up to Pro Mods. Each runs its own car with the same "
               "physics as yours.",
       .Value = [this] { return racerWords(); },
       .Change = saved([this](int step) {
         // -1, the closest racer, comes before the named ones.
         const int n = int(racerNames().size());
         const int now = std::clamp(strip.racer, -1, n - 1);
         strip.racer = (now + n + step + 2) % (n + 1) - 1;
         syncOpponent();
         return racerWords() + ".";
       })});
  m.Items.push_back(
      {.Label = "Driver skill",
       .Help = "How the computer racer drives. Rookie: slow and uneven reaction times, and it often stays in the gas "
               "when the tires spin. Club racer: quicker, lifts when the tires spin. Pro: reaction times a few "
               "hundredths from perfect, and now and then a red light, as real pros do.",
       .Value = [this] { return nameOf(skillNames, strip.skill); },
       .Change = saved([this](int step) {
         cycle(strip.skill, step, skillNames);
         // The racer's key does not name its skill: it reloads only when told to.
         if (opp && opp->kind == 1) {
           oppForget();
           syncOpponent();
         }
         return nameOf(skillNames, strip.skill) + ".";
       })});
  m.Items.push_back(
      {.Label = "Race type",
       .Help = "Heads-up: both cars leave on the same tree, and the first to the finish line wins, as in Pro Mod and "
               "the World Cup Finals. Bracket: each car has a dial-in, the time it expects to run; the slower dial "
               "leaves first by the difference. Run quicker than your dial and you break out and lose; if both break "
               "out, the smaller breakout wins. The first bracket pass is a time trial that sets the dial-ins; Q, "
               "Dial-in, changes yours at the strip.",
       .Value = [this] { return nameOf(raceTypeNames, strip.raceType); },
       .Change = saved([this](int step) {
         cycle(strip.raceType, step, raceTypeNames);
         return nameOf(raceTypeNames, strip.raceType) + ".";
       })});
  m.Items.push_back({.Label = "Your lane",
                     .Help = "Which lane you race in. The other car is 25 feet to your other side.",
                     .Value = [this] { return nameOf(laneNames, strip.lane); },
                     .Change = saved([this](int step) {
                       cycle(strip.lane, step, laneNames);
                       // The other car moves across only through a reload on its new side.
                       if (oppPresent()) {
                         oppForget();
                         syncOpponent();
                       }
                       return nameOf(laneNames, strip.lane) + " lane.";
                     })});
  m.Items.push_back({.Label = "Race length",
                     .Help = "Quarter mile, 1320 feet: the classic. 1000 feet: NHRA Top Fuel and Funny Car. Eighth "
                             "mile, 660 feet: many tracks, heads-up racing and the World Cup Finals. The finish tone "
                             "and the timeslip follow it.",
                     .Value = [this] { return nameOf(lengthNames, strip.track); },
                     .Change = saved([this](int step) {
                       cycle(strip.track, step, lengthNames);
                       return nameOf(lengthNames, strip.track) + ".";
                     })});
  m.Items.push_back(
      {.Label = "Burnout",
       .Help = "On: every run starts in the staging lane in front of the water box. Back in with reverse (Left "
               "Arrow), do a burnout on the line lock (hold V and full gas, let go of V to roll out), then the crew "
               "chief guides you behind the beams and you creep in and stage yourself. The tree starts only once "
               "you're staged, so you can rev all you like before that. Off: the car starts on the line as set under "
               "Staging.",
       .Value = [this] { return onOff(strip.burnout); },
       .Change = saved([this](int) {
         strip.burnout = !strip.burnout;
         return "Burnout " + onOff(strip.burnout) + ". It starts with the next run.";
       })});
  m.Items.push_back(
      {.Label = "Staging",
       .Help = "Automatic: after the burnout, press Space once and the game rolls the car in and stops it staged "
               "(with Burnout off, the car is put on the line staged). By yourself: you hold Space to creep up, at "
               "idle in first, until you hear the pre-stage and stage beeps, as real racers do (with Burnout off, the "
               "car starts a foot and a half back). Roll too far and you're past the line: a red light.",
       .Value = [this] { return std::string(strip.selfStage ? "by yourself" : "automatic"); },
       .Change = saved([this](int) {
         strip.selfStage = !strip.selfStage;
         return std::string(strip.selfStage ? "Staging by yourself." : "Staging automatic.") +
                " It starts with the next run.";
       })});
  m.Items.push_back({.Label = "Finish line tone",
                     .Help = "A two-note tone as you cross the finish line, so you know to lift and brake.",
                     .Value = [this] { return onOff(strip.finishTone); },
                     .Change = saved([this](int) {
                       strip.finishTone = !strip.finishTone;
                       return "Finish line tone " + onOff(strip.finishTone) + ".";
                     })});
  return m;
}

void App::treeVolumeSample() {
  if (!cue) return;
  // The level heard is the one just chosen, even when another change follows inside the sample.
  const double gain = treeVolumeGain();
  auto* c = cue.get();
  timers.after(std::chrono::milliseconds(700), [c, gain] { c->beep(1046, 0.12, 0.25 * gain); });
  timers.after(std::chrono::milliseconds(1100), [c, gain] { c->beep(1568, 0.25, 0.32 * gain); });
}

}  // namespace app

#pragma once
// The controller setup wizard: one spoken instruction per game control, the moving axis or pressed
// button found in the snapshots it is fed, calibrated, kept, retried, skipped or gone back over, and
// a test mode before the new mapping is saved. It never reads the clock, keys or devices itself:
// all its timing is the time stamps of the snapshots.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/mapping.h"
#include "controls/tester.h"

namespace controls {

enum wphase : int {
  phIntro, phLooking, phQuickXbox, phPress, phRelease, phRight, phOffer, phButton, phTest, phDone,
};

// What a key asks of the wizard.
enum wizardAction : int {
  actEnter, actEscape, actRepeat, actBack, actQuick, actTest, actFinish, actOne, actTwo,
};
// The action of a key's virtual-key code; none for a key the wizard does not know.
std::optional<int> wizardActionOf(uint16_t vk);

using snapshotPtr = std::shared_ptr<const Snapshot>;

struct Wizard {
  speakFn Speak;                // may be empty
  std::function<void()> Rescan;  // asks the device layer to look again; may be empty
  Mapping old;  // the mapping in use when the wizard opened; never changed here
  Mapping m;    // the mapping being built or tested
  const std::vector<int>* steps = nullptr;
  size_t idx = 0;
  int ph = phIntro;
  snapshotPtr snap;  // the latest fed
  snapshotPtr base;  // the current step's baseline; none until the step's first snapshot
  time_point now{};
  std::string prompt;
  time_point promptAt{};
  time_point lookAt{};
  // The candidate axis; an empty name is none.
  std::string candName;
  int64_t candInst = 0;
  int64_t candAxis = 0;
  double extreme = 0;  // the candidate's value furthest from its baseline value
  double holdRef = 0;
  time_point holdAt{};
  double full = 0;  // the value at full travel: pedal down, or steering full left
  std::optional<Axis> pending;
  std::string note;
  std::optional<Tester> tester;
  bool saved = false;
  bool done = false;

  void Key(int action);
  void Feed(snapshotPtr s);
  bool Done() const { return done; }
  bool Saved() const { return saved; }

  // The walk's own steps, which Key and Feed run.
  int control() const { return (*steps)[idx]; }
  void say(const std::string& text);
  void intro();
  void startStep() { startStepWith(""); }
  void startStepWith(const std::string& prefix);
  void next(const std::string& prefix);
  void skip();
  void back();
  void toTest() { toTestWith(""); }
  void toTestWith(const std::string& prefix);
  void startTest(const std::string& prefix);
  void finish(bool save, const std::string& text);
  bool held(double v);
  void feedPress();
  void feedRelease();
  void feedRight();
  // The candidate axis's value now and in the baseline (0 where the baseline lacks it); false while
  // its device or axis is missing.
  bool candidate(double& v, double& baseV) const;
  Axis newAxis(double deadLow, double deadHigh) const;
  void offer(Axis a);
  std::string devName(const std::string& name, int64_t instance) const;
  void keep();
  void feedButton();
  void quickLayout(bool clutchOnTrigger);
};

// The order the wizard asks for the controls in: gas to neutral, then launch control before the
// transbrake, line lock and nitrous, then the rest.
const std::vector<int>& wizardSteps();
// What the wizard asks of the player for one control.
std::string instruction(int c);

// A wizard on the mapping in use (none: the default one), already speaking its introduction.
Wizard NewWizard(snapshotPtr s, const Mapping* inUse, speakFn speak);

}  // namespace controls

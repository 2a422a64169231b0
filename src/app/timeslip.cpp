// The timeslip at the finish line: spoken, kept for T, written to the session log and as one
// line of "timeslips.txt", and handed to the career and the leaderboards.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/files.h"
#include "vuveru/drivetrain_call.h"

namespace app {

namespace {

constexpr const char* lengthNames[] = {"Quarter mile", "1000 feet", "Eighth mile"};

std::string t3(double seconds) { return fmt::format("{:.3f}", seconds); }
std::string s2(double mph) { return fmt::format("{:.2f}", mph); }

std::string trimmed(std::string s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

void App::timeslip(const std::string& words, const pista::DrivetrainReadings& d) {
  const int track = std::clamp(strip.track, 0, 2);
  const std::string length = lengthNames[track];
  double et = d.T1320, trap = d.Trap1320;
  if (track == 1) et = d.T1000, trap = d.SpeedMph;
  if (track == 2) et = d.T660, trap = d.Trap660;
  const bool clean = !tree.red;

  std::string text = words + "Timeslip. " + rtWords() + "60 foot, " + t3(d.T60) + ". 330 foot, " + t3(d.T330) + ". ";
  switch (track) {
    case 0:
      text += "Eighth mile, " + t3(d.T660) + " at " + s2(d.Trap660) + ". 1000 foot, " + t3(d.T1000) +
              ". Quarter mile, " + t3(d.T1320) + " at " + s2(d.Trap1320) + " miles per hour.";
      break;
    case 1:
      text += "Eighth mile, " + t3(d.T660) + " at " + s2(d.Trap660) + ". 1000 foot, " + t3(d.T1000) + " at " +
              s2(d.SpeedMph) + " miles per hour.";
      break;
    default:
      text += "Eighth mile, " + t3(d.T660) + " at " + s2(d.Trap660) + " miles per hour.";
      break;
  }
  if (tree.red && !oppLoaded()) text += " Red light: in a race, this run would lose.";
  drv.slip = text;

  if (!slipHint) {
    slipHint = true;
    text += " Off the gas and B to brake";
    if (tree.maxMph >= 150) text += ", P for the parachute";
    text += ".";
  }
  // The career charges every pass; a red light's pass earns no sentence.
  std::string charges = careerPass(et);
  if (!charges.empty() && clean) text += " " + charges;
  if (clean) careerBoardPass(et, trap);
  say(text);

  std::string treeText = tree.kind == 2 ? "tree off" : trimmed(rtWords()) + " (" + treeName(tree.kind) + ")";
  std::string car = spec ? spec->Name : "";
  const vuveru::DrivetrainSpec* dt = spec && spec->Drivetrain ? &*spec->Drivetrain : nullptr;
  std::string line = fmt::format(
      "{}, {} ({}): {} at {}; {}; 60 ft {}, 330 ft {}, 1/8 mile {} @ {} mph, 1000 ft {}, 1/4 mile {} @ {} mph; {} {} @ "
      "{} mph; peak {:.2f} g, tires {:.0f} C, wheelspin {:.1f} s",
      slipDate(clock->wallNs()), car, vuveru::DrivetrainSummary(dt), length, venueShort(), treeText, t3(d.T60),
      t3(d.T330), t3(d.T660), s2(d.Trap660), t3(d.T1000), t3(d.T1320), s2(d.Trap1320), length, t3(et), s2(trap),
      d.PeakAccelG, d.TireTempC, drv.spin);
  event("timeslip: " + line);
  saveLater({(dir / "logs" / "timeslips.txt").string(), line + "\r\n", true});
}

}  // namespace app
